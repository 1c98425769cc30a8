#include "ui/commands.h"

namespace ui {

void segmentMergeCommand(HWND) {}

}  // namespace ui
