#include <FL/Fl_Image.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "shell/status_icons.h"
#include "tests/shell/icon_test_containers.h"

namespace {

using namespace icon_test;

struct IconDeleter {
  void operator()(Fl_RGB_Image* image) const { delete image; }
};
using OwnedIcon = std::unique_ptr<Fl_RGB_Image, IconDeleter>;

const std::uint8_t* PixelAt(const Fl_RGB_Image& image, int x, int y) {
  return reinterpret_cast<const std::uint8_t*>(image.data()[0]) + (y * image.w() + x) * 4;
}

TEST(LinuxStatusIcons, EveryStoredContainerGivesAnImageOfItsSize) {
  const std::span<const std::uint8_t> containers[] = {
      StatusIconContainers[0], StatusIconContainers[1], StatusIconContainers[2], StatusIconContainers[3],
      StatusIconContainers[4], StatusIconContainers[5], ProgramIconContainer};
  const int sides[] = {24, 24, 24, 24, 32, 24, 32};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    OwnedIcon icon(DecodeIconContainer(containers[i]));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->w(), sides[i]);
    EXPECT_EQ(icon->h(), sides[i]);
    EXPECT_EQ(icon->d(), 4);
    EXPECT_EQ(icon->ld(), 0);
    // The image owns its pixels, so they outlive the decoding.
    EXPECT_EQ(icon->alloc_array, 1);
    ASSERT_EQ(icon->count(), 1);
    ASSERT_NE(icon->data()[0], nullptr);
  }
}

TEST(LinuxStatusIcons, PixelsMatchTheContainer) {
  // Known pixels of the grey plug: a transparent corner, a soft edge of the
  // body, the shell, an opening, the body.
  const auto plug = StatusIconContainers[IconDisconnected];
  OwnedIcon icon(DecodeIconContainer(plug));
  ASSERT_TRUE(icon);
  const struct { int X, Y; } known[] = {{0, 0}, {1, 17}, {10, 3}, {7, 5}, {16, 6}, {3, 20}, {12, 22}, {23, 23}};
  for (const auto& k : known) {
    const auto want = StoredPixel(plug, k.X, k.Y);
    EXPECT_EQ(std::memcmp(PixelAt(*icon, k.X, k.Y), want.data(), 4), 0) << k.X << "," << k.Y;
  }
  EXPECT_EQ(PixelAt(*icon, 0, 0)[3], 0);
  EXPECT_GT(PixelAt(*icon, 1, 17)[3], 0);
  EXPECT_LT(PixelAt(*icon, 1, 17)[3], 255);
  EXPECT_EQ(PixelAt(*icon, 10, 3)[3], 255);
  EXPECT_GT(PixelAt(*icon, 10, 3)[0], 230);
  EXPECT_LT(PixelAt(*icon, 7, 5)[0], 130);

  // A picture whose every pixel differs, so a flipped row or swapped
  // channel shows.
  Bytes rgba(5 * 3 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + 1);
  OwnedIcon small(
      DecodeIconContainer(MakeContainer({{5, 3, 32, Make32BitImage(5, 3, rgba, [](int, int) { return false; })}})));
  ASSERT_TRUE(small);
  ASSERT_EQ(small->w(), 5);
  ASSERT_EQ(small->h(), 3);
  EXPECT_EQ(std::memcmp(PixelAt(*small, 0, 0), rgba.data(), rgba.size()), 0);
}

TEST(LinuxStatusIcons, MalformedContainersGiveNone) {
  for (const Malformed& m : MalformedContainers()) {
    SCOPED_TRACE(m.Name);
    const Bytes bytes = m.Container;
    EXPECT_EQ(DecodeIconContainer(bytes), nullptr);
  }
  for (std::size_t length = 0; length < StatusIconContainers[IconCloudy].size(); ++length) {
    const Bytes prefix(StatusIconContainers[IconCloudy].begin(),
                       StatusIconContainers[IconCloudy].begin() + static_cast<std::ptrdiff_t>(length));
    ASSERT_EQ(DecodeIconContainer(prefix), nullptr) << length;
  }
  // Only 32-bit pictures are drawn here; a paletted one is not understood.
  EXPECT_EQ(DecodeIconContainer(MakeContainer({{2, 2, 8, MakeImage(2, 4, 8, 1024 + 16 + 16, 0)}})), nullptr);
}

TEST(LinuxStatusIcons, LoadFillsEverySlotAndFreeEmptiesThem) {
  LoadStatusIcons();
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    ASSERT_NE(StatusIcons[slot], nullptr) << slot;
    EXPECT_EQ(StatusIcons[slot]->w(), slot == IconCloudy ? 32 : 24) << slot;
    EXPECT_EQ(StatusIcons[slot]->h(), slot == IconCloudy ? 32 : 24) << slot;
  }
  // Slot order: the plugs share their shell, the sun is yellow in the middle.
  EXPECT_EQ(std::memcmp(PixelAt(*StatusIcons[IconDisconnected], 10, 3), PixelAt(*StatusIcons[IconConnected], 10, 3), 4),
            0);
  EXPECT_GT(PixelAt(*StatusIcons[IconClear], 12, 12)[0], 230);
  EXPECT_LT(PixelAt(*StatusIcons[IconClear], 12, 12)[2], 110);
  FreeStatusIcons();
  for (int slot = 0; slot < IconSlotCount; ++slot) EXPECT_EQ(StatusIcons[slot], nullptr) << slot;
  // Freeing again finds nothing to free.
  FreeStatusIcons();
  for (int slot = 0; slot < IconSlotCount; ++slot) EXPECT_EQ(StatusIcons[slot], nullptr) << slot;
}

}  // namespace

namespace {

// The larger paintings for scaled windows, in the order of ScaledPictureSets.
TEST(LinuxScaledPictures, EverySetHoldsEveryPictureAtItsSize) {
  const struct {
    double Scale;
    int Side, Clouds, Program;
  } sets[] = {{1.5, 36, 48, 48}, {2.0, 48, 64, 64}};
  ASSERT_EQ(ScaledPictureSetCount, 2);
  for (int i = 0; i < ScaledPictureSetCount; ++i) {
    SCOPED_TRACE(sets[i].Scale);
    EXPECT_EQ(ScaledPictureSets[i].Scale, sets[i].Scale);
    for (int slot = 0; slot < IconSlotCount; ++slot) {
      OwnedIcon icon(DecodeIconContainer(ScaledPictureSets[i].Icons[slot]));
      ASSERT_TRUE(icon) << slot;
      const int side = slot == IconCloudy ? sets[i].Clouds : sets[i].Side;
      EXPECT_EQ(icon->w(), side) << slot;
      EXPECT_EQ(icon->h(), side) << slot;
    }
    OwnedIcon program(DecodeIconContainer(ScaledPictureSets[i].Program));
    ASSERT_TRUE(program);
    EXPECT_EQ(program->w(), sets[i].Program);
    EXPECT_EQ(program->h(), sets[i].Program);
  }
}

// The twice as large pictures are the same pictures painted anew: averaged
// down by 2 x 2 they come close to the stored ones, yet they are not the
// stored ones enlarged, whose 2 x 2 blocks would all be alike.
TEST(LinuxScaledPictures, TwiceAsLargeIsPaintedNotEnlarged) {
  const PictureSet& twice = ScaledPictureSets[1];
  ASSERT_EQ(twice.Scale, 2.0);
  const auto check = [](std::span<const std::uint8_t> small, std::span<const std::uint8_t> large) {
    OwnedIcon a(DecodeIconContainer(small)), b(DecodeIconContainer(large));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->w(), 2 * a->w());
    long difference = 0, samples = 0;
    int blocks = 0, uniform = 0;
    for (int y = 0; y < a->h(); ++y) {
      for (int x = 0; x < a->w(); ++x) {
        const std::uint8_t* quad[4] = {PixelAt(*b, 2 * x, 2 * y), PixelAt(*b, 2 * x + 1, 2 * y),
                                       PixelAt(*b, 2 * x, 2 * y + 1), PixelAt(*b, 2 * x + 1, 2 * y + 1)};
        // Premultiplied averages, so transparent pixels weigh nothing.
        for (int c = 0; c < 4; ++c) {
          int sum = 0;
          for (const std::uint8_t* p : quad) sum += c == 3 ? p[3] : p[c] * p[3] / 255;
          const std::uint8_t* q = PixelAt(*a, x, y);
          const int want = c == 3 ? q[3] : q[c] * q[3] / 255;
          difference += std::abs(sum / 4 - want);
          ++samples;
        }
        if (PixelAt(*a, x, y)[3] == 0) continue;
        ++blocks;
        if (std::memcmp(quad[0], quad[1], 4) == 0 && std::memcmp(quad[0], quad[2], 4) == 0 &&
            std::memcmp(quad[0], quad[3], 4) == 0)
          ++uniform;
      }
    }
    EXPECT_LT(static_cast<double>(difference) / samples, 6.0);
    EXPECT_LT(uniform * 2, blocks);
  };
  for (int slot = 0; slot < IconSlotCount; ++slot) {
    SCOPED_TRACE(slot);
    check(StatusIconContainers[slot], twice.Icons[slot]);
  }
  check(ProgramIconContainer, twice.Program);
}

}  // namespace
