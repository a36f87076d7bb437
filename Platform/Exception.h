#pragma once

#include <QString>

#include <exception>

// The one base of every error the system raises: a message, the class name the
// original code used (messages and logs show it) and the stack at the throw.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &AMessage);
    ~Exception() override = default;

    const QString &Message() const { return FMessage; }
    void SetMessage(const QString &AMessage);
    const QString &ClassName() const { return FClassName; }
    const QString &StackTrace() const { return FStackTrace; }

    const char *what() const noexcept override { return FWhat.constData(); }

protected:
    Exception(const QString &AMessage, const QString &AClassName);

private:
    QString FMessage;
    QString FClassName;
    QString FStackTrace;
    QByteArray FWhat;
};

// Declares an exception class whose class name is its own C++ name.
#define ZK_DECLARE_EXCEPTION(Name, Base)                                                                               \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit Name(const QString &message) : Base(message, QStringLiteral(#Name)) {}                                \
                                                                                                                       \
    protected:                                                                                                         \
        Name(const QString &message, const QString &className) : Base(message, className) {}                           \
    };

// A text that does not convert to the number, date or value asked for.
ZK_DECLARE_EXCEPTION(EConvertError, Exception)
// A value of one kind used as another (a JSON string read as an object).
ZK_DECLARE_EXCEPTION(EInvalidCast, Exception)
// An index outside a list, or the first item of an empty one.
ZK_DECLARE_EXCEPTION(ERangeError, Exception)

// Captures the current call stack as text, one frame a line.
QString CurrentStackTrace(int ASkipFrames = 0);
