#pragma once
// Where an export lands: never on its own source, never on another picture
// of the same batch, numbered beside an existing file unless the user chose
// to overwrite it.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace exporttargets {

// The same file, compared without regard to case.
bool sameFile(const QString &a, const QString &b);

// A single export's target for this policy (0 ask, 1 add a number, 2
// overwrite). askReplace answers true to replace, false to keep both, none
// to cancel; none is returned for a cancel.
std::optional<QString> singleTarget(const QString &target, const QString &source, int policy,
                                    const std::function<std::optional<bool>(const QString &)> &askReplace);

// A batch export's target: numbered when an earlier target or one of the
// batch's sources has that name, or when it exists and the policy is not 2.
QString batchTarget(const QString &target, int policy, const QStringList &earlierTargets,
                    const QStringList &sources);

} // namespace exporttargets
