/*
 * Builds ICO, PNG and zlib data as byte vectors in memory and saves such vectors to disk. MakePng
 * filters each row with ChooseFilter, sends the joined rows through ZlibCompress and wraps the
 * result in checksummed chunks. ZlibCompress looks for repeats and passes literals and matches to
 * a BitWriter, which packs them into the same output vector. MakeIco stores its pixels
 * uncompressed. The helpers append to a vector given by the caller, so the order of calls is the
 * order of bytes in the file.
 */
#include "tools/icon_painter_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first: 0x12345678 goes out as 78 56 34 12. ICO fields need this order, while PNG and
// zlib fields need Put32BigEndian.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void Put32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length) {
  // Built once, on the first call. Entry n is the effect of one byte on the checksum, in the
  // reflected bit order that makes the loops shift right.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes change the result. PNG readers expect both
  // this and the final inversion.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  // Because a starts at 1, even zero bytes change b. The single byte 5 gives a = 6 and b = 6, so
  // 0x00060006; empty data gives 1.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// Deflate writes bits from the least significant end of each byte.
struct BitWriter {
  // The caller's vector, which must outlive the writer. Bytes already in it, such as the zlib
  // header, stay in front.
  std::vector<std::uint8_t>& Out;
  std::uint32_t Buffer = 0;
  int Count = 0;

  // The value must fit in n bits, as it is not masked and would spill into later ones. At most 7
  // bits wait between calls. With n = 0 and value 0 nothing is written, which FixedMatch relies
  // on.
  void Bits(std::uint32_t value, int n) {
    Buffer |= value << Count;
    Count += n;
    while (Count >= 8) {
      Out.push_back(static_cast<std::uint8_t>(Buffer & 0xFF));
      Buffer >>= 8;
      Count -= 8;
    }
  }
  // Huffman codes go in from their most significant bit.
  void Code(std::uint32_t code, int n) {
    // Bits sends the lowest bit first, so the code is mirrored: 0000001 in 7 bits becomes 1000000.
    std::uint32_t reversed = 0;
    for (int i = 0; i < n; ++i) reversed |= ((code >> i) & 1) << (n - 1 - i);
    Bits(reversed, n);
  }
  // Pads the last partial byte with zero bits. It must run after the end-of-block symbol and
  // before whole bytes are appended directly to Out.
  void Flush() {
    if (Count > 0) Out.push_back(static_cast<std::uint8_t>(Buffer & 0xFF));
    Buffer = 0;
    Count = 0;
  }
};

// Symbols below 256 are plain bytes, 256 ends the block and 257 upwards are match lengths. The
// byte 65 becomes code 0x71 in 8 bits.
void FixedLiteral(BitWriter& w, int symbol) {
  if (symbol < 144) {
    w.Code(static_cast<std::uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    w.Code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    w.Code(static_cast<std::uint32_t>(symbol - 256), 7);
  } else {
    w.Code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
  }
}

// Entry l is the shortest length of symbol 257 + l, and LengthExtra gives the number of bits that
// pick a longer one. 258 has its own symbol without extra bits.
constexpr int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768, or the searches run off the tables.
// Length 20 at distance 10 gives l = 12, so symbol 269 plus value 1 in 2 bits, then d = 6 plus
// value 1 in 2 bits.
void FixedMatch(BitWriter& w, int length, int distance) {
  int l = 28;
  while (LengthBase[l] > length) --l;
  FixedLiteral(w, 257 + l);
  w.Bits(static_cast<std::uint32_t>(length - LengthBase[l]), LengthExtra[l]);
  int d = 29;
  while (DistanceBase[d] > distance) --d;
  // The distance symbol is a Huffman code and goes through Code; the extra bits are plain numbers
  // and go through Bits.
  w.Code(static_cast<std::uint32_t>(d), 5);
  w.Bits(static_cast<std::uint32_t>(distance - DistanceBase[d]), DistanceExtra[d]);
}

// The PNG filter that leaves the smallest bytes, the usual choice.
int ChooseFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t length, int bpp,
                 std::vector<std::uint8_t>& best) {
  std::vector<std::uint8_t> trial(length);
  long bestScore = -1;
  int bestFilter = 0;
  // f is the PNG filter number that ends up in front of the row.
  for (int f = 0; f < 5; ++f) {
    long score = 0;
    for (std::size_t i = 0; i < length; ++i) {
      // The neighbours to the left, above and above left, one whole pixel apart. Those outside the
      // picture count as 0, as a PNG reader assumes.
      const int a = i >= static_cast<std::size_t>(bpp) ? row[i - bpp] : 0;
      const int b = above ? above[i] : 0;
      const int c = above && i >= static_cast<std::size_t>(bpp) ? above[i - bpp] : 0;
      int predicted = 0;
      if (f == 1) predicted = a;
      if (f == 2) predicted = b;
      if (f == 3) predicted = (a + b) / 2;
      if (f == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        // The order on ties, left, above, above left, must match the reader's or the row decodes
        // wrongly.
        predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
      }
      // Differences wrap: 3 - 10 is stored as 249 and scored as 7, its distance from zero.
      trial[i] = static_cast<std::uint8_t>((row[i] - predicted) & 0xFF);
      score += trial[i] < 128 ? trial[i] : 256 - trial[i];
    }
    // The strict comparison keeps the lowest filter number on a tie.
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      bestFilter = f;
      best = trial;
    }
  }
  return bestFilter;
}

// The length counts only the data, but the checksum covers the type as well, hence the remembered
// start.
void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  Put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
  out.insert(out.end(), data.begin(), data.end());
  Put32BigEndian(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> MakeIco(const std::vector<std::uint8_t>& rgba, int size, IcoHeaderFields fields) {
  const auto side = static_cast<std::uint32_t>(size);
  // One mask bit per pixel, with rows padded to 4 bytes: a side of 48 gives 8 bytes.
  const std::uint32_t maskStride = (side + 31) / 32 * 4;
  const std::uint32_t imageBytes = 40 + side * side * 4 + side * maskStride;
  std::vector<std::uint8_t> out;
  // Directory: reserved, type 1 (icon), one entry.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // The entry: size, no palette, one plane, 32 bits, the image right after.
  out.push_back(static_cast<std::uint8_t>(side));
  // A side of 256 is cut to 0 in both bytes, which ICO readers take as 256.
  out.push_back(static_cast<std::uint8_t>(side));
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, imageBytes);
  // The image offset: 6 bytes of directory plus 16 of entry.
  Put32(out, 22);
  // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
  Put32(out, 40);
  Put32(out, side);
  Put32(out, side * 2);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, fields.ImageSize);
  Put32(out, static_cast<std::uint32_t>(fields.PixelsPerMetre));
  Put32(out, static_cast<std::uint32_t>(fields.PixelsPerMetre));
  Put32(out, 0);
  Put32(out, 0);
  // Rows go from the bottom up and pixels as blue, green, red, alpha.
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
      out.push_back(p[3]);
    }
  }
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(maskStride, 0);
    for (int x = 0; x < size; ++x) {
      if (rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 0) {
        // A set bit means transparent, and the leftmost pixel is the top bit: x = 10 sets 0x20 in
        // byte 1.
        row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  BitWriter w{out};
  w.Bits(1, 1);  // the last block
  w.Bits(1, 2);  // fixed Huffman codes
  // Greedy LZ77 over hash chains of three-byte prefixes.
  constexpr int Window = 32768, MaxLength = 258, MaxChain = 128;
  constexpr std::size_t HashSize = 1 << 15;
  // head holds the newest position for each hash and previous links it to the one before; -1 ends
  // a chain.
  std::vector<int> head(HashSize, -1), previous(data.size(), -1);
  const auto hashAt = [&](std::size_t i) {
    return ((static_cast<std::size_t>(data[i]) << 10) ^ (static_cast<std::size_t>(data[i + 1]) << 5) ^ data[i + 2]) &
           (HashSize - 1);
  };
  const auto insert = [&](std::size_t i) {
    // The last two positions have no three-byte prefix to hash.
    if (i + 2 >= data.size()) return;
    const std::size_t h = hashAt(i);
    previous[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  std::size_t i = 0;
  while (i < data.size()) {
    int bestLength = 0, bestDistance = 0;
    if (i + 2 < data.size()) {
      int candidate = head[hashAt(i)];
      for (int chain = 0; candidate >= 0 && chain < MaxChain;
           ++chain, candidate = previous[static_cast<std::size_t>(candidate)]) {
        const int distance = static_cast<int>(i) - candidate;
        // Chains run from new to old, so every later candidate would be too far away as well.
        if (distance > Window) break;
        const std::uint8_t* from = data.data() + candidate;
        const std::uint8_t* here = data.data() + i;
        const int longest = static_cast<int>(std::min<std::size_t>(MaxLength, data.size() - i));
        // Different prefixes can share a hash, so the comparison starts from the first byte. A
        // match may run into the current position, as in a run of equal bytes at distance 1.
        int length = 0;
        while (length < longest && from[length] == here[length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (length == longest) break;  // nothing later can be longer
        }
      }
    }
    if (bestLength >= 3) {
      FixedMatch(w, bestLength, bestDistance);
      // Each position is added only after its own search, so a distance of 0 cannot occur.
      for (int k = 0; k < bestLength; ++k) insert(i + static_cast<std::size_t>(k));
      i += static_cast<std::size_t>(bestLength);
    } else {
      FixedLiteral(w, data[i]);
      insert(i);
      ++i;
    }
  }
  FixedLiteral(w, 256);
  w.Flush();
  // Taken over the uncompressed data, not the deflate output.
  Put32BigEndian(out, Adler32(data));
  return out;
}

std::vector<std::uint8_t> MakePng(const std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  Put32BigEndian(header, static_cast<std::uint32_t>(width));
  Put32BigEndian(header, static_cast<std::uint32_t>(height));
  header.push_back(8);                                                 // bits per channel
  header.push_back(static_cast<std::uint8_t>(channels == 4 ? 6 : 2));  // RGBA or RGB
  header.push_back(0);                                                 // deflate
  header.push_back(0);                                                 // adaptive filtering
  header.push_back(0);                                                 // not interlaced
  PutChunk(out, "IHDR", header);
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  std::vector<std::uint8_t> filtered, row;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = &pixels[y * stride];
    filtered.push_back(
        static_cast<std::uint8_t>(ChooseFilter(line, y > 0 ? line - stride : nullptr, stride, channels, row)));
    // ChooseFilter has just refilled row, so this must follow that call. Its input is the original
    // pixels, never filtered rows.
    filtered.insert(filtered.end(), row.begin(), row.end());
  }
  PutChunk(out, "IDAT", ZlibCompress(filtered));
  PutChunk(out, "IEND", {});
  return out;
}

int WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may be lost there.
  return (std::fclose(f) == 0 && written) ? 1 : 0;
}

int MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // create_directories also returns false for a folder that already exists, so the result is
  // checked separately.
  return std::filesystem::is_directory(path, error) ? 1 : 0;
}
