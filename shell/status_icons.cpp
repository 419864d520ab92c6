#include "shell/status_icons.h"

StatusIcon StatusIcons[IconSlotCount] = {};

void LoadStatusIcons() {
  for (std::int32_t slot = 0; slot < IconSlotCount; ++slot) {
    StatusIcons[slot] = DecodeIconContainer(StatusIconContainers[slot]);
  }
}
