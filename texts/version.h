// The version, in one place: the version resources, the program's texts, the build (CMake reads
// the two numbers below) and the release files all take it from here. It includes nothing, so the
// resource compiler reads it as well as the C++ compiler does.
#pragma once

#define QORVELA_VERSION_MAJOR 1
#define QORVELA_VERSION_MINOR 1

#define QORVELA_STRINGIFY_(x) #x
#define QORVELA_STRINGIFY(x) QORVELA_STRINGIFY_(x)
// "1.1": what the user reads in the caption, in `flvjoin --version` and in the release names.
#define QORVELA_VERSION QORVELA_STRINGIFY(QORVELA_VERSION_MAJOR) "." QORVELA_STRINGIFY(QORVELA_VERSION_MINOR)
