/*
 * Each double stores the request before choosing an answer, so a request that falls back to the
 * default answer is recorded too.
 */
#include "tests/support/RecordingSeams.h"

namespace kelvora::test {

MessageAnswer ScriptedMessageBoxes::Show(const MessageRequest& request)
{
    shown_.push_back(request);
    // Runs before the script is read, so the hook can still queue the answer to this very box.
    if (onShow) onShow(request);
    // An Ok box uses up no scripted answer.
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

std::optional<std::string> ScriptedFileDialogs::Ask(const FileRequest& request)
{
    asked_.push_back(request);
    if (answers_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace kelvora::test
