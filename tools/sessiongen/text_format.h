#pragma once

#include <QByteArray>

#include <cstdint>

namespace vantrell::sessiongen {

// Locale-independent number text (QCoreApplication sets the process locale from
// the environment, and a rig always writes a decimal point).
QByteArray fixedText(double value, int decimals);
QByteArray integerText(std::int64_t value);
// Shortest text that reads back as the same double ("6", "12.5").
QByteArray shortestText(double value);

}  // namespace vantrell::sessiongen
