// Font families: the names the program asks for and the installed families that stand in for them.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/gfx/font_families.h"
#include "platform/gfx/graphics.h"

namespace gfx {

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

constexpr const char* kGenericSansSerif = "Liberation Sans";

struct Alias {
    const char* name;
    const char* family;
    bool bold;
};
// Fixed stand-ins so that text geometry is the same on every machine.
constexpr Alias kAliases[] = {
    {"arial", "Liberation Sans", false},
    {"arial black", "Liberation Sans", true},
    {"courier new", "Liberation Mono", false},
    {"tahoma", "DejaVu Sans", false},
};

// Created on demand; never destroyed by static destructors, which run after Qt's own.
QGuiApplication* g_ownApp = nullptr;

} // namespace

void Startup() {
    if (QCoreApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "flowgrid";
    static char* argv[] = {name, nullptr};
    g_ownApp = new QGuiApplication(argc, argv);
    // Qt takes the numeric locale from the environment; numbers keep their dot.
    setlocale(LC_NUMERIC, "C");
}

void Shutdown() {
    delete g_ownApp;
    g_ownApp = nullptr;
}

bool IsFontFamilyInstalled(const std::string& family) {
    // The stand-in names count as installed: the program ships aliases for them.
    const std::string key = Lower(family);
    for (const Alias& a : kAliases)
        if (key == a.name)
            return true;
    Startup();
    static const QStringList families = QFontDatabase::families();
    const QString f = QString::fromStdString(family);
    return std::any_of(families.begin(), families.end(),
                       [&](const QString& x) { return x.compare(f, Qt::CaseInsensitive) == 0; });
}

ResolvedFamily ResolveFontFamily(const std::string& requested) {
    const std::string key = Lower(requested);
    for (const Alias& a : kAliases)
        if (key == a.name)
            return {a.family, a.bold};
    if (!requested.empty() && IsFontFamilyInstalled(requested))
        return {requested, false};
    return {kGenericSansSerif, false};
}

} // namespace gfx

// fontconfig keeps its configuration for the life of the process; the leak checker of sanitizer
// builds is told so, for every program that draws text.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

std::vector<std::string> gfx::InstalledFontFamilies() {
    Startup();
    std::vector<std::string> names;
    for (const QString& family : QFontDatabase::families())
        names.push_back(family.toStdString());
    return names;
}
