#include "shell/window_menu.h"

#include "monitor/texts.h"
#include "shell/window_options.h"

bool BarographAvailable() { return !StartOptions.LogPath.empty(); }

bool ToggleAutostartEntry() {
  // What the entry is now, not what the menu showed: another copy of the
  // program may have changed it meanwhile.
  const bool wanted = !AutostartEntryExists();
  UiString why;
  if (SetAutostartEntry(wanted, why)) return true;
  ShowMenuFailure((wanted ? AutostartOnFailedText : AutostartOffFailedText) + why);
  return false;
}
