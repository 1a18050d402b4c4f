// Built as mirror/'s own files are, this must not compile (see CMakeLists.txt).
#include "mirror/ConsoleMirror.h"

#include <juce_gui_basics/juce_gui_basics.h>
