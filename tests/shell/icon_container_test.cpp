/*
 * Checks the icon code twice over: the stored pictures must have the exact bytes and look expected
 * of them, and the decoder must take proper containers and refuse damaged ones. A container goes
 * through ChooseIconImage, which yields a view of one image inside it, and from there to
 * ReadIconImageSize for the header's size or to DecodeIconPixels for top-down RGBA. The helpers
 * StoredPixel and StoredMaskBit read the same bytes independently, so stored pictures can be
 * compared with the decoder's result. Since the chosen image is only a view, a container has to
 * outlive each use of it.
 */
#include "shell/icon_container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/status_icons.h"
#include "tests/shell/icon_test_containers.h"

namespace {

using namespace icon_test;

// One stored picture with what its header should say. The last two fields are expected values,
// listed per icon because the containers differ in them; Container only views the bytes.
struct StoredIcon {
  const char* Name;
  std::span<const std::uint8_t> Container;
  int Side;
  std::uint32_t ImageSizeField;
  std::uint32_t ResolutionField;
};

std::vector<StoredIcon> StoredIcons() {
  return {
      {"disconnected", StatusIconContainers[IconDisconnected], 24, 2304, 2835},
      {"connected", StatusIconContainers[IconConnected], 24, 2304, 2835},
      {"clear", StatusIconContainers[IconClear], 24, 2304, 2835},
      {"partly cloudy", StatusIconContainers[IconPartlyCloudy], 24, 2304, 2835},
      {"cloudy", StatusIconContainers[IconCloudy], 32, 0, 0},
      {"rain likely", StatusIconContainers[IconRainLikely], 24, 2304, 2835},
      {"program", ProgramIconContainer, 32, 4096, 0},
  };
}

// --- The stored containers ---

TEST(StoredIcons, LayoutOfEveryContainer) {
  for (const StoredIcon& icon : StoredIcons()) {
    SCOPED_TRACE(icon.Name);
    const auto c = icon.Container;
    const auto side = static_cast<std::uint32_t>(icon.Side);
    // Header, four bytes per pixel, then the mask. A mask row is one bit per pixel padded to four
    // bytes, which gives 4 bytes for 24 and for 32 columns alike, hence side * 4. For 24 that is
    // 40 + 2304 + 96 = 2440, and with the 22 directory bytes 2462.
    const std::uint32_t imageBytes = 40 + side * side * 4 + side * 4;
    // Must stop the test on failure: the reads below index the span without a bounds check.
    ASSERT_EQ(c.size(), 22 + imageBytes);
    EXPECT_EQ(c.size(), icon.Side == 24 ? 2462u : 4286u);
    // Directory and its one entry.
    EXPECT_EQ(Get16(c, 0), 0);
    EXPECT_EQ(Get16(c, 2), 1);
    EXPECT_EQ(Get16(c, 4), 1);
    EXPECT_EQ(c[6], side);
    EXPECT_EQ(c[7], side);
    EXPECT_EQ(c[8], 0);
    EXPECT_EQ(c[9], 0);
    EXPECT_EQ(Get16(c, 10), 1);
    EXPECT_EQ(Get16(c, 12), 32);
    EXPECT_EQ(Get32(c, 14), imageBytes);
    // The image starts right after the 6-byte directory header and its single 16-byte entry.
    EXPECT_EQ(Get32(c, 18), 22u);
    // BITMAPINFOHEADER.
    EXPECT_EQ(Get32(c, 22), 40u);
    EXPECT_EQ(Get32(c, 26), side);
    // An icon's height field counts the colour rows and the mask rows together, so it is twice the
    // visible height.
    EXPECT_EQ(Get32(c, 30), 2 * side);
    EXPECT_EQ(Get16(c, 34), 1);
    EXPECT_EQ(Get16(c, 36), 32);
    EXPECT_EQ(Get32(c, 38), 0u);
    // Counts the colour bytes alone, 24 * 24 * 4 = 2304 or 32 * 32 * 4 = 4096, without the mask.
    // Uncompressed images may leave it 0, as the cloudy one does.
    EXPECT_EQ(Get32(c, 42), icon.ImageSizeField);
    EXPECT_EQ(Get32(c, 46), icon.ResolutionField);
    EXPECT_EQ(Get32(c, 50), icon.ResolutionField);
    EXPECT_EQ(Get32(c, 54), 0u);
    EXPECT_EQ(Get32(c, 58), 0u);

    const auto image = ChooseIconImage(c);
    // Comparing addresses, not contents, shows that the image is a view into the container and no
    // copy.
    EXPECT_EQ(image.data(), c.data() + 22);
    EXPECT_EQ(image.size(), imageBytes);
    IconImageSize size{};
    ASSERT_EQ(ReadIconImageSize(image, size), 1);
    EXPECT_EQ(size.Width, icon.Side);
    EXPECT_EQ(size.Height, icon.Side);
    EXPECT_EQ(size.BitsPerPixel, 32);
  }
}

TEST(StoredIcons, MaskMarksExactlyTheFullyTransparentPixels) {
  for (const StoredIcon& icon : StoredIcons()) {
    SCOPED_TRACE(icon.Name);
    for (int y = 0; y < icon.Side; ++y) {
      for (int x = 0; x < icon.Side; ++x) {
        const auto p = StoredPixel(icon.Container, x, y);
        // The mask bit is set for alpha 0 only; a pixel with alpha 1 already counts as part of the
        // picture.
        ASSERT_EQ(StoredMaskBit(icon.Container, x, y), p[3] == 0) << x << "," << y;
        if (p[3] == 0) {
          // Drawing by mask keeps the background where the bit is set and XORs the colour onto it,
          // so any colour but black would show there.
          ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(StoredIcons, OpaqueSubjectWithSoftEdgesOnATransparentGround) {
  for (const StoredIcon& icon : StoredIcons()) {
    SCOPED_TRACE(icon.Name);
    const int last = icon.Side - 1;
    // The first pair spells out its type because the bare braces after it give none to deduce the
    // list's type from.
    for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
      EXPECT_EQ(StoredPixel(icon.Container, x, y)[3], 0) << x << "," << y;
    }
    int opaque = 0, soft = 0, clear = 0;
    for (int y = 0; y < icon.Side; ++y) {
      for (int x = 0; x < icon.Side; ++x) {
        const int a = StoredPixel(icon.Container, x, y)[3];
        opaque += a == 255;
        soft += a > 0 && a < 255;
        clear += a == 0;
      }
    }
    // The limits scale with the picture: at 24 pixels a side, more than 115 opaque, 48 soft and 28
    // clear ones of 576; at 32, more than 204, 64 and 51 of 1024.
    const int all = icon.Side * icon.Side;
    EXPECT_GT(opaque, all / 5);
    EXPECT_GT(soft, icon.Side * 2);
    EXPECT_GT(clear, all / 20);
  }
}

// --- The pictures themselves, where their layout is fixed ---

TEST(StoredIcons, PlugShellAndBody) {
  for (const auto slot : {IconDisconnected, IconConnected}) {
    SCOPED_TRACE(slot);
    const auto c = StatusIconContainers[slot];
    for (int i = 0; i < 24; ++i) {
      // A transparent margin of one pixel on every side.
      EXPECT_EQ(StoredPixel(c, i, 0)[3], 0);
      EXPECT_EQ(StoredPixel(c, i, 23)[3], 0);
      EXPECT_EQ(StoredPixel(c, 0, i)[3], 0);
      EXPECT_EQ(StoredPixel(c, 23, i)[3], 0);
    }
    for (int y = 1; y <= 11; ++y) {
      // The shell covers columns 4 to 19 and nothing beside it.
      EXPECT_GT(StoredPixel(c, 4, y)[3], 0) << y;
      EXPECT_GT(StoredPixel(c, 19, y)[3], 0) << y;
      EXPECT_EQ(StoredPixel(c, 3, y)[3], 0) << y;
      EXPECT_EQ(StoredPixel(c, 20, y)[3], 0) << y;
    }
    for (int y = 2; y <= 10; ++y) {
      for (int x = 5; x <= 18; ++x) {
        const auto p = StoredPixel(c, x, y);
        // Two openings of 2 x 2 pixels, mirrored about the middle: columns 7 and 8 answer to 16
        // and 15, each pair adding up to 23. They are opaque too and differ from the shell by
        // their dark red value.
        const bool opening = (y == 5 || y == 6) && (x == 7 || x == 8 || x == 15 || x == 16);
        EXPECT_EQ(p[3], 255) << x << "," << y;
        if (opening) {
          EXPECT_LT(p[0], 130) << x << "," << y;
        } else {
          EXPECT_GT(p[0], 215) << x << "," << y;  // near white, the seam included
        }
      }
    }
    // The body reaches from column 1 to 22 and row 12 to 22.
    for (int y = 13; y <= 21; ++y) {
      EXPECT_GT(StoredPixel(c, 1, y)[3], 0) << y;
      EXPECT_GT(StoredPixel(c, 22, y)[3], 0) << y;
      // Opaque inside, but for the rounded corners.
      const bool corner = y == 13 || y == 21;
      // Rows 13 and 21 are checked one column less on each side, 3 to 20 instead of 2 to 21, which
      // leaves the rounding free to be soft.
      for (int x = corner ? 3 : 2; x <= (corner ? 20 : 21); ++x) {
        EXPECT_EQ(StoredPixel(c, x, y)[3], 255) << x << "," << y;
      }
    }
    // Soft, partly transparent edges at its sides.
    EXPECT_LT(StoredPixel(c, 1, 17)[3], 255);
    EXPECT_LT(StoredPixel(c, 22, 17)[3], 255);
    EXPECT_LT(StoredPixel(c, 12, 22)[3], 255);
  }
}

TEST(StoredIcons, PlugsDifferOnlyInTheBody) {
  const auto grey = StatusIconContainers[IconDisconnected], blue = StatusIconContainers[IconConnected];
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const auto g = StoredPixel(grey, x, y), b = StoredPixel(blue, x, y);
      // Alpha has to match over the whole picture, so both plugs share one outline. Colours are
      // compared down to row 10 only; from row 11 on they may differ.
      ASSERT_EQ(g[3], b[3]) << x << "," << y;
      if (y <= 10) {
        ASSERT_EQ(g, b) << x << "," << y;
      }
    }
  }
  // A grey body and a light sky blue one.
  for (const auto& [x, y] : {std::pair{3, 14}, {20, 21}, {4, 20}}) {
    const auto g = StoredPixel(grey, x, y), b = StoredPixel(blue, x, y);
    // Red and blue lying close together make the grey; in the other plug, blue has to exceed red
    // by more than 40 at the same spots.
    EXPECT_LT(std::abs(g[0] - g[2]), 12) << x << "," << y;
    EXPECT_LT(g[0], 140) << x << "," << y;
    EXPECT_GT(b[2], b[0] + 40) << x << "," << y;
  }
}

bool Yellowish(std::array<std::uint8_t, 4> p) { return p[3] == 255 && p[0] > 230 && p[1] > 130 && p[2] < 110; }
// Blue may fall at most 10 below red, which admits white, grey and bluish tones but no warm ones:
// 250, 230, 200 fails because 210 is less than 250.
bool Cloudlike(std::array<std::uint8_t, 4> p) {
  return p[3] == 255 && p[0] > 110 && p[1] > 140 && p[2] > 150 && p[2] + 10 >= p[0];
}

TEST(StoredIcons, WeatherPicturesWhereTheirPartsLie) {
  const auto clear = StatusIconContainers[IconClear], partly = StatusIconContainers[IconPartlyCloudy],
             cloudy = StatusIconContainers[IconCloudy], rain = StatusIconContainers[IconRainLikely];
  // The sun in the middle, its corona fading out before the corners.
  EXPECT_TRUE(Yellowish(StoredPixel(clear, 12, 12)));
  // Lit from the upper left: pale there, deep orange at the lower right.
  const auto lit = StoredPixel(clear, 8, 8), dark = StoredPixel(clear, 16, 16);
  // Green tells the two spots apart, above 200 against below 190, while red stays high in the dark
  // one, so it is orange and not merely darker.
  EXPECT_GT(lit[2], 100);
  EXPECT_GT(lit[1], 200);
  EXPECT_LT(dark[1], 190);
  EXPECT_GT(dark[0], 220);
  EXPECT_GT(StoredPixel(clear, 12, 2)[3], 0);
  EXPECT_LT(StoredPixel(clear, 12, 2)[3], 255);
  // A sun high up, a cloud below it, the lower right corner clear.
  EXPECT_TRUE(Yellowish(StoredPixel(partly, 14, 5)));
  EXPECT_TRUE(Cloudlike(StoredPixel(partly, 13, 17)));
  EXPECT_TRUE(Cloudlike(StoredPixel(partly, 4, 19)));
  EXPECT_EQ(StoredPixel(partly, 21, 22)[3], 0);
  // A bank of light blue clouds up to row 1, its shadow below row 28.
  EXPECT_TRUE(Cloudlike(StoredPixel(cloudy, 17, 4)));
  EXPECT_TRUE(Cloudlike(StoredPixel(cloudy, 20, 25)));
  EXPECT_GT(StoredPixel(cloudy, 17, 1)[3], 0);
  EXPECT_EQ(StoredPixel(cloudy, 17, 0)[3], 0);
  const auto shadow = StoredPixel(cloudy, 18, 29);
  EXPECT_GT(shadow[3], 0);
  EXPECT_LT(shadow[3], 255);
  EXPECT_LT(shadow[0], 100);
  // A cloud over five drops, the middle one lowest.
  EXPECT_TRUE(Cloudlike(StoredPixel(rain, 15, 5)));
  // All five drops cross row 16. The clear columns in the next loop lie between each two
  // neighbours, which proves that the drops are separate.
  for (const int column : {3, 7, 10, 13, 17}) EXPECT_GT(StoredPixel(rain, column, 16)[3], 0) << column;
  for (const int column : {5, 6, 9, 12, 15, 16}) EXPECT_EQ(StoredPixel(rain, column, 16)[3], 0) << column;
  EXPECT_GT(StoredPixel(rain, 10, 20)[3], 0);
  EXPECT_EQ(StoredPixel(rain, 10, 21)[3], 0);
  EXPECT_EQ(StoredPixel(rain, 3, 20)[3], 0);
  // The program: a larger sun and cloud.
  EXPECT_TRUE(Yellowish(StoredPixel(ProgramIconContainer, 19, 8)));
  EXPECT_TRUE(Cloudlike(StoredPixel(ProgramIconContainer, 16, 26)));
  EXPECT_EQ(StoredPixel(ProgramIconContainer, 30, 31)[3], 0);
}

// --- Choosing the image ---

// Images that tell themselves apart by their body bytes.
Bytes Marked(std::uint8_t marker) { return MakeImage(24, 48, 32, 8, marker); }

// Later entries compete only if both width and height equal those of entry 0, and they must be
// strictly deeper to win, so the earliest of equals stays. In the last case entry 0 asks for 32 x
// 32 at 4 bits; the 24 x 24 and 16 x 16 entries drop out despite their 32 bits, and the 8-bit one
// wins.
TEST(IconEntryChoice, EntryZeroDecidesTheSizeAndTheDeepestOfThatSizeWins) {
  const struct {
    const char* Name;
    std::vector<Entry> Entries;
    std::uint8_t Chosen;  // marker of the image expected
  } cases[] = {
      {"one entry", {{24, 24, 32, Marked(1)}}, 1},
      {"8 then 32 bits of the same size", {{24, 24, 8, Marked(1)}, {24, 24, 32, Marked(2)}}, 2},
      {"32 then 8 bits of the same size", {{24, 24, 32, Marked(1)}, {24, 24, 8, Marked(2)}}, 1},
      {"a deeper entry of another size", {{24, 24, 8, Marked(1)}, {32, 32, 32, Marked(2)}}, 1},
      {"deeper, same width, other height", {{24, 24, 8, Marked(1)}, {24, 16, 32, Marked(2)}}, 1},
      {"deeper, same height, other width", {{24, 24, 8, Marked(1)}, {16, 24, 32, Marked(2)}}, 1},
      {"two equally deep after a shallow one",
       {{24, 24, 8, Marked(1)}, {24, 24, 32, Marked(2)}, {24, 24, 32, Marked(3)}},
       2},
      {"equally deep as entry 0", {{24, 24, 32, Marked(1)}, {24, 24, 32, Marked(2)}}, 1},
      {"rising depths",
       {{24, 24, 4, Marked(1)}, {24, 24, 8, Marked(2)}, {24, 24, 24, Marked(3)}, {24, 24, 32, Marked(4)}},
       4},
      {"the deepest in the middle", {{24, 24, 8, Marked(1)}, {24, 24, 32, Marked(2)}, {24, 24, 24, Marked(3)}}, 2},
      {"another size in between",
       {{32, 32, 4, Marked(1)}, {24, 24, 32, Marked(2)}, {32, 32, 8, Marked(3)}, {16, 16, 32, Marked(4)}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes container = MakeContainer(c.Entries);
    const auto image = ChooseIconImage(container);
    // 40 header bytes and 8 marker bytes; the assertion also guards the two reads below, at the
    // first and last marker.
    ASSERT_EQ(image.size(), 48u);
    EXPECT_EQ(image[40], c.Chosen);
    EXPECT_EQ(image[47], c.Chosen);
  }
}

TEST(IconEntryChoice, SizeAskedForComesFromTheImageHeader) {
  const struct {
    // Width and HeightField go into the header; Width2 and Height are what should come back. The
    // height is halved toward zero, so 49 gives 24 and -48 gives -24. Zero and negative sizes are
    // reported as they are here; it is DecodeIconPixels that refuses them.
    std::int32_t Width, HeightField, Width2, Height;
    std::uint16_t Depth;
  } cases[] = {
      {24, 48, 24, 24, 32}, {32, 64, 32, 32, 32}, {20, 40, 20, 20, 8},    {24, 49, 24, 24, 32},
      {24, 24, 24, 12, 16}, {0, 0, 0, 0, 32},     {-5, -48, -5, -24, 32},
  };
  for (const auto& c : cases) {
    // The directory says 24 x 24 whatever the header says.
    const Bytes container = MakeContainer({{24, 24, 32, MakeImage(c.Width, c.HeightField, c.Depth, 0, 0)}});
    IconImageSize size{};
    ASSERT_EQ(ReadIconImageSize(ChooseIconImage(container), size), 1);
    EXPECT_EQ(size.Width, c.Width2);
    EXPECT_EQ(size.Height, c.Height);
    EXPECT_EQ(size.BitsPerPixel, c.Depth);
  }
}

TEST(IconEntryChoice, ImagesAnywhereInTheContainer) {
  // The image may come before the directory's end, overlap nothing, or be
  // the container's last bytes; only lying inside it matters.
  Bytes container = MakeContainer({{24, 24, 32, Marked(7)}});
  // Pushes the image from 22 to 122 behind filler bytes. The entry's offset field at 18 has to
  // follow, or it would point at the filler; the byte count of 48 still holds and ends exactly at
  // the container's end.
  container.insert(container.begin() + 22, 100, 0xEE);
  Put32(container, 18, 122);
  const auto image = ChooseIconImage(container);
  ASSERT_EQ(image.size(), 48u);
  EXPECT_EQ(image.data(), container.data() + 122);
  EXPECT_EQ(image[40], 7);
}

// --- Malformed containers ---

TEST(MalformedIcons, NoImageIsTaken) {
  // The undamaged icon has to pass first, otherwise the refusals below would prove nothing about
  // the faults.
  ASSERT_FALSE(ChooseIconImage(SmallIcon()).empty());
  ASSERT_TRUE(DecodeIconPixels(ChooseIconImage(SmallIcon())));
  for (const Malformed& m : MalformedContainers()) {
    SCOPED_TRACE(m.Name);
    // Exactly as many bytes as the case has, so reading past them shows.
    const Bytes bytes = m.Container;
    const auto image = ChooseIconImage(bytes);
    IconImageSize size{};
    // Either step may be the one that refuses. DecodeIconPixels is called regardless, so it must
    // also cope with an empty image.
    EXPECT_TRUE(image.empty() || !ReadIconImageSize(image, size));
    EXPECT_FALSE(DecodeIconPixels(image));
  }
}

TEST(MalformedIcons, EveryTruncationOfTheStoredContainers) {
  for (const StoredIcon& icon : StoredIcons()) {
    SCOPED_TRACE(icon.Name);
    for (std::size_t length = 0; length < icon.Container.size(); ++length) {
      // The single image ends at the container's last byte, so each shorter prefix cuts into it or
      // the directory. Copying the prefix gives it an allocation of its own length, where a read
      // past the end is a real overrun instead of landing in the rest of the icon.
      const Bytes prefix(icon.Container.begin(), icon.Container.begin() + static_cast<std::ptrdiff_t>(length));
      ASSERT_TRUE(ChooseIconImage(prefix).empty()) << length;
    }
  }
}

// --- Pixels ---

TEST(IconPixels, TopDownStraightRgba) {
  const Bytes container = SmallIcon();
  const auto pixels = DecodeIconPixels(ChooseIconImage(container));
  ASSERT_TRUE(pixels);
  // The same bytes SmallIcon() starts from, although the container stores them bottom-up as BGRA.
  // The second pixel shows that colours are not multiplied by alpha: 30 at alpha 128 would
  // otherwise become about 15.
  const std::uint8_t expected[16] = {200, 10, 20, 255, 30, 220, 40, 128, 50, 60, 230, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(pixels.get(), expected, 16), 0);
}

TEST(IconPixels, EveryStoredPicture) {
  for (const StoredIcon& icon : StoredIcons()) {
    SCOPED_TRACE(icon.Name);
    const auto pixels = DecodeIconPixels(ChooseIconImage(icon.Container));
    ASSERT_TRUE(pixels);
    for (int y = 0; y < icon.Side; ++y) {
      for (int x = 0; x < icon.Side; ++x) {
        const auto want = StoredPixel(icon.Container, x, y);
        // Decoded rows follow each other without padding: pixel (2, 1) of a 24-wide picture starts
        // at (24 + 2) * 4 = 104.
        const std::uint8_t* got = &pixels[static_cast<std::size_t>((y * icon.Side + x) * 4)];
        ASSERT_EQ(std::memcmp(got, want.data(), 4), 0) << x << "," << y;
      }
    }
  }
}

TEST(IconPixels, WithoutAlphaTheMaskCutsTheShape) {
  // Opaque-looking colours with alpha 0 everywhere: the mask decides.
  Bytes rgba(9 * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(10 + i);
  // True at the four corners only, so the mask leaves a plus of five pixels visible.
  const auto cross = [](int x, int y) { return x != 1 && y != 1; };
  const Bytes container = MakeContainer({{3, 3, 32, Make32BitImage(3, 3, rgba, cross)}});
  const auto pixels = DecodeIconPixels(ChooseIconImage(container));
  ASSERT_TRUE(pixels);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * 3 + x) * 4);
      EXPECT_EQ(pixels[at + 3], cross(x, y) ? 0 : 255) << x << "," << y;
      // The colour survives even where the mask makes the pixel transparent; only alpha is filled
      // in.
      EXPECT_EQ(pixels[at], rgba[at]) << x << "," << y;
    }
  }
  // With any alpha at all the mask is left alone.
  rgba[3] = 1;
  const Bytes withAlpha = MakeContainer({{3, 3, 32, Make32BitImage(3, 3, rgba, cross)}});
  const auto kept = DecodeIconPixels(ChooseIconImage(withAlpha));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept[3], 1);
  EXPECT_EQ(kept[4 * 4 + 3], 0);
}

// Returns a copy because the chosen image points into the local container. It has 64 bytes: 40 of
// header, 16 of pixels and two mask rows of 4.
Bytes SmallImage() {
  const Bytes container = SmallIcon();
  const auto image = ChooseIconImage(container);
  return Bytes(image.begin(), image.end());
}

TEST(IconPixels, APaletteBeforeThePixelsIsSkipped) {
  Bytes image = SmallImage();
  image.insert(image.begin() + 40, 8, 0x77);
  // The colour count at offset 32 has to match the inserted bytes, two entries of 4 each; the
  // pixels are then looked for at 48.
  Put32(image, 32, 2);
  const auto pixels = DecodeIconPixels(image);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels[0], 200);
  EXPECT_EQ(pixels[7], 128);
  // A longer header also moves the pixels.
  Bytes longer = SmallImage();
  longer.insert(longer.begin() + 40, 84, 0x55);
  // The header's own length field, 40 + 84 = 124, tells where the pixels begin.
  Put32(longer, 0, 124);
  const auto fromLonger = DecodeIconPixels(longer);
  ASSERT_TRUE(fromLonger);
  EXPECT_EQ(fromLonger[0], 200);
}

TEST(IconPixels, OnlyUncompressed32BitImagesThatFit) {
  const Bytes good = SmallImage();
  ASSERT_TRUE(DecodeIconPixels(good));
  // Each change spoils one thing in the 64-byte image. Height field 1 halves to 0 and 514 to 257,
  // one above the limit. Three palette entries need 40 + 12 + 16 = 68 bytes, whereas two would
  // just fit. The huge header length and palette count catch 32-bit sums that wrap: 0xFFFFFFF0
  // plus 16 pixel bytes would come out as 0.
  const struct {
    const char* Name;
    std::function<void(Bytes&)> Change;
  } cases[] = {
      {"8 bits", [](Bytes& b) { Put16(b, 14, 8); }},
      {"24 bits", [](Bytes& b) { Put16(b, 14, 24); }},
      {"bit fields", [](Bytes& b) { Put32(b, 16, 3); }},
      {"a PNG inside", [](Bytes& b) { Put32(b, 16, 5); }},
      {"a core header", [](Bytes& b) { Put32(b, 0, 12); }},
      {"a header longer than the image", [](Bytes& b) { Put32(b, 0, 0xFFFFFFF0); }},
      {"no width", [](Bytes& b) { Put32(b, 4, 0); }},
      {"negative width", [](Bytes& b) { Put32(b, 4, static_cast<std::uint32_t>(-2)); }},
      {"257 wide", [](Bytes& b) { Put32(b, 4, 257); }},
      {"no height", [](Bytes& b) { Put32(b, 8, 0); }},
      {"height field 1", [](Bytes& b) { Put32(b, 8, 1); }},
      {"top-down", [](Bytes& b) { Put32(b, 8, static_cast<std::uint32_t>(-4)); }},
      {"257 high", [](Bytes& b) { Put32(b, 8, 514); }},
      {"wider than its bytes", [](Bytes& b) { Put32(b, 4, 4); }},
      {"a palette with no room", [](Bytes& b) { Put32(b, 32, 3); }},
      {"a palette of 4 GiB entries", [](Bytes& b) { Put32(b, 32, 0xFFFFFFFF); }},
      {"one pixel byte short", [](Bytes& b) { b.resize(40 + 15); }},
      {"header only", [](Bytes& b) { b.resize(40); }},
      {"not even a header", [](Bytes& b) { b.resize(39); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh copy for each case keeps the faults from adding up.
    Bytes bad = good;
    c.Change(bad);
    EXPECT_FALSE(DecodeIconPixels(bad));
  }
  // Without its mask the image still has all it needs.
  Bytes noMask = good;
  // Ends right after the last pixel byte, one more than the refused 55. The mask is dispensable
  // here because the pixels carry alpha of their own.
  noMask.resize(40 + 16);
  EXPECT_TRUE(DecodeIconPixels(noMask));
}

TEST(IconPixels, TheLargestIconSize) {
  Bytes rgba(256 * 256 * 4, 9);
  // Handed to the decoder without a container, whose one-byte width could not hold 256. This is
  // the accepted side of the limit that the 257 cases exceed.
  const Bytes image = Make32BitImage(256, 256, rgba, [](int, int) { return false; });
  const auto pixels = DecodeIconPixels(image);
  ASSERT_TRUE(pixels);
  // The last of 262144 bytes, so the whole buffer has to be there and filled.
  EXPECT_EQ(pixels[256 * 256 * 4 - 1], 9);
}

}  // namespace
