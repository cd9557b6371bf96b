// The dark-mode decisions of the native tests, run again in the Windows build under Wine.
#include "../unit/theme_dark_mode_test.cpp"
