/*
 * Turns a code object into XML text and back, and appends filters to it for a chosen cluster or
 * column. Writing passes through WriteObject into a temporary document that NodeText prints;
 * reading fills a fresh TQRDCode, so the caller's present object stays untouched if the text is
 * refused. CodeWarnings searches the raw text and parses nothing. Both add commands look the name
 * up among the existing filters before they change anything, then build the filter with the same
 * helpers.
 */
#include "Frames/Analyze/zkCodeView.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <pugixml.hpp>

namespace {

class TTextWriter final : public pugi::xml_writer
{
public:
    void write(const void *AData, size_t ASize) override
    {
        Bytes.append(static_cast<const char *>(AData), qsizetype(ASize));
    }
    QByteArray Bytes;
};

QString NodeText(pugi::xml_node ANode)
{
    TTextWriter writer;
    ANode.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    QString text = QString::fromUtf8(writer.Bytes);
    // pugixml ends the printed element with a line feed, which would show as an empty last line.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

bool Mentions(const QString &AText, const char *AWord)
{
    // The quotes are part of the search, so "Sum" matches as a whole value in any case, while
    // "Summary" does not.
    return AText.contains(QLatin1Char('"') + QLatin1String(AWord) + QLatin1Char('"'), Qt::CaseInsensitive);
}

bool HasFilter(const TQRDCode &ACode, const QString &AName)
{
    return ACode.Filters()->GetByName(AName) != nullptr;
}

TQRDFilter *AddFilter(TQRDCode &ACode, const QString &AName, const QString &AColumn)
{
    TQRDFilter *filter = ACode.Filters()->Add();
    filter->Name = AName;
    TQRDParameter *condition = filter->Parameters()->Add();
    condition->Name = AColumn;
    return filter;
}

TQRDFilter *AddClusterFilter(TQRDCode &ACode, const TCluster &ACluster)
{
    TQRDFilter *filter = AddFilter(ACode, ACluster.Name(), ACluster.Parameter()->Name());
    // First() is the condition AddFilter has just created, the only one in the new filter.
    filter->Parameters()->First()->Segments()->Add()->Name = ACluster.Name();
    return filter;
}

bool IsColumnCluster(const TCluster *ACluster)
{
    return ACluster && ACluster->Parameter() && !ACluster->Name().isEmpty();
}

} // namespace

QString InitialCodeText(const QString &AHint)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(CodeElementName);
    root.append_child(pugi::node_comment).set_value(AHint.toUtf8().constData());
    return NodeText(root);
}

QString CodeToText(const TQRDCode &ACode)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child(CodeElementName);
    WriteObject(root, ACode);
    return root.first_child() ? NodeText(root) : QString();
}

std::unique_ptr<TQRDCode> CodeFromText(const QString &AText, const TQrdBounds &ABounds)
{
    // The document must live until ReadObject returns, because the element passed to it is only a
    // handle into this tree.
    const std::unique_ptr<pugi::xml_document> doc = ParseXmlWithin(AText.toUtf8(), ABounds);
    auto code = std::make_unique<TQRDCode>();
    ReadObject(doc->document_element(), *code);
    return code;
}

QString CodeWarnings(const QString &AText, bool AHasMoney, bool AComparePeriods)
{
    QString warnings;
    if (!AHasMoney && (Mentions(AText, "Sum") || Mentions(AText, "Average")))
        warnings += GlobalStrings.RatioSumWillBeHidden1 + QStringLiteral(" #13") + GlobalStrings.RatioSumWillBeHidden2 +
            QStringLiteral(" #13 ");
    if (!AComparePeriods && (Mentions(AText, "Trend") || Mentions(AText, "Base")))
        warnings += GlobalStrings.RatioTrendWillBeHidden;
    // Runs last so that markers inside the GlobalStrings texts are replaced as well.
    warnings.replace(QStringLiteral("#13"), QStringLiteral("\n"), Qt::CaseInsensitive);
    return warnings;
}

TAddToCode AddToScoringCode(TQRDCode &ACode, TCluster *ACluster, TRatio *AScoringRatio)
{
    if (!IsColumnCluster(ACluster) || !AScoringRatio)
        return TAddToCode::Nothing;
    if (HasFilter(ACode, ACluster->Name()))
        return TAddToCode::AlreadyAdded;
    // Calculated before the filter is added, so an exception here leaves ACode as it was.
    const double probability = ACluster->CalculateRatioAsDouble(AScoringRatio);
    TQRDScoring *scoring = AddClusterFilter(ACode, *ACluster)->Scoring();
    scoring->Probability = probability;
    scoring->ProbabilityWeight = 40;
    return TAddToCode::Added;
}

TAddToCode AddToRatingCode(TQRDCode &ACode, TCluster *ACluster, TParameter *AParameter)
{
    if (IsColumnCluster(ACluster)) {
        if (HasFilter(ACode, ACluster->Name()))
            return TAddToCode::AlreadyAdded;
        AddClusterFilter(ACode, *ACluster)->Scoring()->Points = 7;
        return TAddToCode::Added;
    }
    // A cluster that is set but failed the test above ends here; it does not fall back to
    // AParameter.
    if (ACluster || !AParameter)
        return TAddToCode::Nothing;
    // Cluster and column filters share one list of names, so a cluster filter named like this
    // column also counts as already added.
    if (HasFilter(ACode, AParameter->Name()))
        return TAddToCode::AlreadyAdded;
    TQRDFilter *filter = AddFilter(ACode, AParameter->Name(), AParameter->Name());
    filter->Parameters()->First()->Condition = TCondition::NotEmpty;
    filter->Scoring()->Points = 5;
    return TAddToCode::Added;
}
