/*
 * Fans the pedal reports of an emulated foot switch out to its open readers. Each reader owns a
 * queue that the sender knows only weakly, so destroying a reader ends its deliveries. Send and
 * Unplug lock the list and then one queue at a time, while Read locks only its own queue, which it
 * gives up while waiting, so a waiting reader does not hold up the sender.
 */
#include "device/EmulatedPedalInput.h"

#include <algorithm>
#include <chrono>

namespace kelvora {

class EmulatedPedalInputs::Reader final : public PedalInput {
public:
    Reader(std::shared_ptr<Queue> queue, const std::string& name) : queue_(std::move(queue))
    {
        const auto bytesOf = [](std::span<const std::uint8_t> descriptor) {
            return std::vector<std::uint8_t>(descriptor.begin(), descriptor.end());
        };
        // The order matters: Read reports the keyboard as index 0 and the mouse as index 1.
        interfaces_ = {
            {PedalInputInterface::Kind::Keyboard, bytesOf(KeyboardReportDescriptor()), name + " keyboard"},
            {PedalInputInterface::Kind::Mouse, bytesOf(MouseReportDescriptor()), name + " mouse"},
        };
    }
    const std::vector<PedalInputInterface>& Interfaces() const override { return interfaces_; }

    int Read(std::size_t& which, std::vector<std::uint8_t>& bytes, int timeoutMs) override
    {
        std::unique_lock lock(queue_->mutex);
        queue_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return queue_->gone || !queue_->reports.empty(); });
        // Checked before the queue, so reports still waiting when the foot switch goes away are
        // not delivered.
        if (queue_->gone) return -1;
        if (queue_->reports.empty()) return 0;
        const PedalInputReport report = std::move(queue_->reports.front());
        queue_->reports.pop_front();
        which = report.interface == PedalInputReport::Interface::Keyboard ? 0 : 1;
        bytes = report.bytes;
        return 1;
    }

private:
    std::shared_ptr<Queue> queue_;
    std::vector<PedalInputInterface> interfaces_;
};

std::unique_ptr<PedalInput> EmulatedPedalInputs::Open(const std::string& name)
{
    auto queue = std::make_shared<Queue>();
    std::lock_guard lock(mutex_);
    // Closed readers leave expired entries, which are cleared here so that the list does not grow
    // with every open.
    std::erase_if(queues_, [](const std::weak_ptr<Queue>& q) { return q.expired(); });
    queues_.push_back(queue);
    return std::make_unique<Reader>(std::move(queue), name);
}

void EmulatedPedalInputs::Send(const std::vector<PedalInputReport>& reports)
{
    std::lock_guard lock(mutex_);
    for (const std::weak_ptr<Queue>& weak : queues_) {
        if (const std::shared_ptr<Queue> queue = weak.lock()) {
            std::lock_guard queueLock(queue->mutex);
            queue->reports.insert(queue->reports.end(), reports.begin(), reports.end());
            queue->arrived.notify_all();
        }
    }
}

void EmulatedPedalInputs::Unplug()
{
    std::lock_guard lock(mutex_);
    for (const std::weak_ptr<Queue>& weak : queues_) {
        if (const std::shared_ptr<Queue> queue = weak.lock()) {
            std::lock_guard queueLock(queue->mutex);
            // Set under the queue's mutex so that a reader between its check and its wait cannot
            // miss the wake-up.
            queue->gone = true;
            queue->arrived.notify_all();
        }
    }
    // A reader opened later gets a fresh queue, whose gone is false.
    queues_.clear();
}

}  // namespace kelvora
