// The exam library's exceptions: the failures of the form's start and of saving, and the run-time
// errors that ClMain turns into its result codes.
#pragma once

#include <QString>

#include <exception>
#include <new>
#include <string>

// Base of the library's own exceptions: one message text, fixed when the exception is raised.
class ExamException : public std::exception
{
public:
    explicit ExamException(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString())
    {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// The exam data could not be loaded at the form's creation.
class EIncompleteInit : public ExamException
{
public:
    EIncompleteInit() : ExamException(QStringLiteral("Error in initializing Clinical Record data.")) {}
};

// The exam could not be reserved in the store at the form's creation (the host has told the user).
class ELockNotObtained : public ExamException
{
public:
    ELockNotObtained() : ExamException(QStringLiteral("Error accessing Clinical Record data.")) {}
};

// The user cancelled the load at the form's creation.
class EStartCanceled : public ExamException
{
public:
    EStartCanceled() : ExamException(QStringLiteral("Loading the Clinical Record has been canceled.")) {}
};

// Saving failed at one of its steps; the form catches it and shows the message.
class ESaveError : public ExamException
{
public:
    using ExamException::ExamException;
};

// A count edit whose text is not a decimal integer: "'<text>' is not a valid integer value".
class EConvertError : public ExamException
{
public:
    explicit EConvertError(const QString& text)
        : ExamException(QStringLiteral("'%1' is not a valid integer value").arg(text))
    {}
};

// The window system could not create a window or graphics object. A kind of out-of-memory error, as
// the result codes of ClMain rank them.
class EOutOfResources : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "out of window resources"; }
};

// The text of a count edit as a decimal integer (blanks around it allowed), or EConvertError.
int StrToInt(const QString& text);
