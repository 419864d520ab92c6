#include "shell/status_icons.h"

StatusIcon StatusIcons[IconSlotCount] = {};

void LoadStatusIcons() {
  for (std::int32_t slot = 0; slot < IconSlotCount; ++slot) {
    StatusIcons[slot] = DecodeIconContainer(StatusIconContainers[slot]);
  }
}

const PictureSet* PictureSetForScale(double scale) {
  const PictureSet* chosen = nullptr;
  for (const PictureSet& set : ScaledPictureSets)
    if (set.Scale <= scale) chosen = &set;
  return chosen;
}
