#include "footswitch/FootSwitchModel.h"

#include <algorithm>

#include "footswitch/Commands.h"

namespace kelvora {
namespace {

// What the device answers for a pedal that was never written: an ACTION_NONE record.
const std::vector<std::uint8_t> kNeverWrittenRecord = [] {
    std::vector<std::uint8_t> record(kKeyMouseRecordLength, 0);
    record[0] = kKeyMouseRecordLength;
    record[1] = ACTION_NONE;
    return record;
}();

bool IsPedalNumber(int pedal)
{
    return pedal >= 1 && pedal <= kPedalCount;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FootSwitchDevice

FootSwitchDevice::FootSwitchDevice() = default;

void FootSwitchDevice::SetRecord(int pedalNumber, std::vector<std::uint8_t> record)
{
    if (IsPedalNumber(pedalNumber)) records_[static_cast<std::size_t>(pedalNumber - 1)] = std::move(record);
}

std::vector<Payload> FootSwitchDevice::HandleOutput(const Payload& payload)
{
    lastRecordLost_ = false;
    // Command reports are told from data by their first two bytes. A piece of a record starts
    // with the record's length or a character code, and a one-byte record's piece is padded with
    // 0, so no piece reads 01 80 to 01 82. Every command ends a record that is still under way.
    if (payload[0] == CMD_PREFIX && payload[1] >= CMD_BEGIN && payload[1] <= CMD_READ_REQUEST) {
        DropPending();
        switch (payload[1]) {
        case CMD_BEGIN:
            break;  // nothing to do but forget an unfinished record
        case CMD_RECORD_HEADER:
            if (IsPedalNumber(payload[3]) && payload[2] != 0 && payload[2] <= kMaxRecordBytes) {
                pendingPedal_ = payload[3];
                pendingLength_ = payload[2];
            }
            break;
        case CMD_READ_REQUEST:
            if (payload[2] == CMD_FIXED_LENGTH && IsPedalNumber(payload[3])) {
                return Answer(payload[3]);
            }
            break;
        }
        return {};
    }
    if (pendingPedal_ == 0) return {};  // data with no header: nowhere to put it
    const std::size_t take = std::min(payload.size(), pendingLength_ - pending_.size());
    pending_.insert(pending_.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    if (pending_.size() == pendingLength_) {
        // The record's first byte is its length; a piece that says otherwise is not a record.
        if (pending_.front() == pendingLength_) {
            StoredRecords updated = records_;
            updated[static_cast<std::size_t>(pendingPedal_ - 1)] = std::move(pending_);
            DropPending();
            if (!keepRecords || keepRecords(updated)) {
                records_ = std::move(updated);
            } else {
                lastRecordLost_ = true;
            }
        } else {
            DropPending();
        }
    }
    return {};
}

void FootSwitchDevice::DropPending()
{
    pendingPedal_ = 0;
    pendingLength_ = 0;
    pending_.clear();
}

std::vector<Payload> FootSwitchDevice::Answer(int pedalNumber) const
{
    const std::vector<std::uint8_t>& stored = records_[static_cast<std::size_t>(pedalNumber - 1)];
    const std::vector<std::uint8_t>& record = stored.empty() ? kNeverWrittenRecord : stored;
    std::vector<Payload> pieces;
    for (std::size_t at = 0; at < record.size(); at += Payload{}.size()) {
        Payload piece{};
        const std::size_t n = std::min(piece.size(), record.size() - at);
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at), n, piece.begin());
        pieces.push_back(piece);
    }
    return pieces;
}

// ---------------------------------------------------------------------------------------------
// ReportPacing

std::chrono::milliseconds ReportPacing::GapAfter(const Payload& payload)
{
    if (payload[0] == CMD_PREFIX && payload[1] == CMD_BEGIN) return kAfterBegin;
    if (payload[0] == CMD_PREFIX && payload[1] == CMD_READ_REQUEST) return std::chrono::milliseconds(0);
    return kAfterReport;
}

bool ReportPacing::Take(const Payload& payload, Clock::time_point at)
{
    if (lastTaken_ && at - *lastTaken_ < gap_ - slack_) return false;
    lastTaken_ = at;
    gap_ = GapAfter(payload);
    return true;
}

}  // namespace kelvora
