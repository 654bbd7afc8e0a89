// The icon an export put into the player: it becomes the application's window icon.
#pragma once

// Sets the application icon from the running program's icon group, when it carries one that Qt
// can read; true when an icon was set. Needs the Qt application.
bool ApplyProgramIcon();
