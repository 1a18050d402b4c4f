#pragma once

/**
    The application's name and version, for code that runs without a
    JUCEApplication (tests, the preview tool) and for the application object
    itself, so that every place reports the same values.
*/
namespace AppInfo
{
constexpr const char* appName = "Corvel";
constexpr const char* appVersion = "1.0.3";
} // namespace AppInfo
