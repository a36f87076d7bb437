#pragma once

// The project's code (its filters, custom ratios and plans) as the hidden Code view
// shows it and reads it back, and the two commands that add the selection to the
// code's scoring or rating filters; no widgets.

#include "Foundation/Project/QRD.h"
#include "Kernel/KernelFin.h"

#include <QString>

#include <memory>

// The element the code is written under in the memo.
inline constexpr const char *CodeElementName = "code";

// The memo's text before any code is shown: the element around a comment of AHint.
QString InitialCodeText(const QString &AHint);

// The code as indented XML; empty when it holds nothing to show.
QString CodeToText(const TQRDCode &ACode);

// A new code object read from the memo's text (its root element, whatever its name),
// checked as the project-file reader checks a file. Raises EXmlInvalid for text that
// is no XML and EConvertError for a value that does not convert.
std::unique_ptr<TQRDCode> CodeFromText(const QString &AText, const TQrdBounds &ABounds = {});

// The warnings the applied text earns: ratios on the amount that will not show
// without an amount column, ratios on a trend or the base period that will not show
// without comparison. Line breaks in place of the markers; empty for none.
QString CodeWarnings(const QString &AText, bool AHasMoney, bool AComparePeriods);

enum class TAddToCode {
    // The command had nothing to add.
    Nothing,
    Added,
    // A filter of that name is there already; nothing changed.
    AlreadyAdded,
};

// A filter named after the cluster, with one condition on its column holding the
// cluster; its scoring takes the cluster's value of the scoring ratio as probability
// (weight 40). Nothing without a scoring ratio or for a cluster of no column.
TAddToCode AddToScoringCode(TQRDCode &ACode, TCluster *ACluster, TRatio *AScoringRatio);

// The cluster's filter with 7 points; or, for a column, a filter named after it whose
// one condition asks the column not to be empty, with 5 points. Nothing without either.
TAddToCode AddToRatingCode(TQRDCode &ACode, TCluster *ACluster, TParameter *AParameter);
