#include "testsupport.h"

#include "widgets/Messages.h"

namespace testsupport {

MessageLog::MessageLog()
{
    messages::setRecorder([this](QWidget *, const QString &text) { messages << text; });
    messages::setErrorRecorder([this](QWidget *, const QString &text) { errors << text; });
}

MessageLog::~MessageLog()
{
    messages::setRecorder({});
    messages::setErrorRecorder({});
}

} // namespace testsupport
