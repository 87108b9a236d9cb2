#pragma once

// Numbers of the program's resources, read by the resource script and the
// code alike; plain defines, as the resource compiler understands no more.
#define JTKZ_PROGRAM_ICON 129
