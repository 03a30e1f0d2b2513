#pragma once
// Test doubles for the message-box, file-dialog and pause seams.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/FileDialogs.h"
#include "panel/MessageBoxes.h"
#include "protocol/Pause.h"

namespace kelvora::test {

// Records every box shown. Yes/No boxes take their answers from a script; an unscripted Yes/No
// box is answered No, so a retry loop can never run for ever in a test.
class ScriptedMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer Show(const MessageRequest& request) override;

    void AnswerNext(MessageAnswer answer) { answers_.push_back(answer); }
    const std::vector<MessageRequest>& Shown() const { return shown_; }
    std::vector<std::string> Texts() const;
    void Clear() { shown_.clear(); }
    // Runs before each box is answered, e.g. to plug the device back in while a box is open.
    std::function<void(const MessageRequest&)> onShow;

private:
    std::deque<MessageAnswer> answers_;
    std::vector<MessageRequest> shown_;
};

// Records every file dialog asked for and answers with the scripted paths in turn; an unscripted
// dialog is cancelled.
class ScriptedFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> Ask(const FileRequest& request) override;

    void AnswerNext(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
    const std::vector<FileRequest>& Asked() const { return asked_; }

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<FileRequest> asked_;
};

class RecordingPauser final : public Pauser {
public:
    void Pause(int milliseconds) override { pauses_.push_back(milliseconds); }
    const std::vector<int>& Pauses() const { return pauses_; }
    void Clear() { pauses_.clear(); }

private:
    std::vector<int> pauses_;
};

}  // namespace kelvora::test
