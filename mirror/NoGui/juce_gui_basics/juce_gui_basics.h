#error "mirror/ is below the views: it may not use juce_gui_basics"
