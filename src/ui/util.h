#pragma once

#include <QFrame>
#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "junk/rules.h"

namespace kelvo::ui {

using Selection = std::map<std::string, bool>;

// (count, bytes) of the rows whose path is ticked; ticked paths without a row do not count.
std::pair<int, int64_t> sumSizes(const std::vector<junk::Result>& results, const Selection& sel);

QString qs(const std::string& s);
QString humanBytes(int64_t n);
// The texts joined with `sep` between them.
QString join(const std::vector<std::string>& parts, const QString& sep);
// Text that a label may break between any two characters (zero-width spaces between them).
QString wrapAnywhere(const QString& s);
// A path typed or picked in the UI, as the file system's bytes.
std::string fsPath(const QString& s);
// A horizontal rule between parts of a view.
QFrame* separatorLine();

}  // namespace kelvo::ui
