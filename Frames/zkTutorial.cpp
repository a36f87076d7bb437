#include "Frames/zkTutorial.h"

TSlide CurrentSlide = TSlide::sHighLightLessons;
int MissedTutorsShownCount = 0;
bool ExtRep = false;
int DrillCutShown = 0;

static_assert(EnumCount<TSlide>() == 69);
static_assert(Ord(TSlide::s1Help) == 18 && Ord(TSlide::s2B24Promo) == 20 && Ord(TSlide::s3AmoPromo) == 31);
static_assert(Ord(TSlide::s5CustomRatioFinish) == 59 && Ord(TSlide::s8DrillCut) == 62);

namespace {

constexpr TSlide LessonStarts[] = {TSlide::sHighLightLessons, TSlide::s1Promo,
                                   TSlide::s2B24Promo,        TSlide::s3AmoPromo,
                                   TSlide::s4BarsSelectBars,  TSlide::s5CustomRatioFirst,
                                   TSlide::s6ForgotTutorial,  TSlide::s7HintExtendedReport,
                                   TSlide::s8DrillCut,        TSlide::sLastEmptyTutor};

// Shows nothing: the windows' stand-in until the callout frame registers.
class TSilentTutorial final : public ITutorial
{
public:
    bool TryTutorial(TSlide, QWidget *, double) override { return false; }
    bool PopupOnTarget(QWidget *, TSlide, double) override { return false; }
    void SetVisibleTutorial(bool) override {}
    void SetIsShowTutorial(bool) override {}
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return FFileDoc; }
    void SetFileDoc(const QString &AFileName) override { FFileDoc = AFileName; }
    void SetOnOtherClick(std::function<void()>) override {}

private:
    QString FFileDoc;
};

TTutorialFactory &Factory()
{
    static TTutorialFactory factory;
    return factory;
}

} // namespace

TSlide NextSlide()
{
    if (CurrentSlide == TSlide::sLastEmptyTutor)
        return TSlide::sNoTutorial;
    auto next = TSlide(Ord(CurrentSlide) + 1);
    if (next == TSlide::s1Unused)
        next = TSlide::s1Help;
    return next;
}

bool IsFirstSlide(TSlide ASlide)
{
    for (const TSlide start : LessonStarts)
        if (start == ASlide)
            return true;
    return false;
}

std::unique_ptr<ITutorial> CreateTutorial(QWidget *AOwner)
{
    if (Factory())
        return Factory()(AOwner);
    return std::make_unique<TSilentTutorial>();
}

void SetTutorialFactory(TTutorialFactory AFactory)
{
    Factory() = std::move(AFactory);
}
