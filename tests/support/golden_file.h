#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin::test {

// Where `actual` parts from the expected file at `path`, as "line N" with
// both lines; empty when they agree. Expected files name the build's probe
// and exception hosts by placeholder ("@EXIT_PROBE_HOST@", ...), so that they
// hold in a build configured with other hosts. With TAVRIN_REGENERATE_GOLDEN=1
// the file is rewritten from `actual` instead (read every rewritten file
// before keeping it), and the answer is empty unless the write failed.
QString goldenDifference(const QString &path, const QByteArray &actual);

} // namespace tavrin::test
