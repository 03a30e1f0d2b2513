#include "tests/support/RecordingSeams.h"

namespace kelvora::test {

MessageAnswer ScriptedMessageBoxes::Show(const MessageRequest& request)
{
    shown_.push_back(request);
    if (onShow) onShow(request);
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    if (answers_.empty()) return MessageAnswer::No;
    MessageAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<std::string> ScriptedMessageBoxes::Texts() const
{
    std::vector<std::string> texts;
    for (const MessageRequest& request : shown_) texts.push_back(request.text);
    return texts;
}

}  // namespace kelvora::test
