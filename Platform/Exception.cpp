/*
 * Gives each error a message, a class name and the text of the call stack at the moment it is
 * built. The constructor calls CurrentStackTrace, which passes each frame through DemangleFrame
 * for a readable function name. FWhat is a UTF-8 copy of the message that must change together
 * with it, because what() returns a pointer into it.
 */
#include "Platform/Exception.h"

#include <QStringList>

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

Exception::Exception(const QString &AMessage) : Exception(AMessage, QStringLiteral("Exception"))
{}

Exception::Exception(const QString &AMessage, const QString &AClassName)
    : FMessage(AMessage), FClassName(AClassName), FStackTrace(CurrentStackTrace(2)), FWhat(AMessage.toUtf8())
{}

void Exception::SetMessage(const QString &AMessage)
{
    FMessage = AMessage;
    FWhat = AMessage.toUtf8();
}

namespace {

// "binary(mangled+0x1f) [0x...]" becomes "binary: demangled+0x1f".
QString DemangleFrame(const char *AFrame)
{
    const QString text = QString::fromLocal8Bit(AFrame);
    const int open = text.indexOf(QLatin1Char('('));
    const int plus = text.indexOf(QLatin1Char('+'), open);
    // Covers a frame without a bracket or plus sign, and one with an empty name such as
    // "binary(+0x1f)", where plus equals open + 1.
    if (open < 0 || plus <= open + 1)
        return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status),
                                                 std::free);
    if (status != 0 || !name)
        return text;
    return text.left(open) + QStringLiteral(": ") + QString::fromLocal8Bit(name.get());
}

} // namespace

QString CurrentStackTrace(int ASkipFrames)
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    // backtrace_symbols returns one malloc block for the whole array, so a single free releases
    // it.
    std::unique_ptr<char *, void (*)(void *)> symbols(backtrace_symbols(frames, count), std::free);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = ASkipFrames + 1; i < count; ++i)
        lines << DemangleFrame(symbols.get()[i]);
    return lines.join(QLatin1Char('\n'));
}
