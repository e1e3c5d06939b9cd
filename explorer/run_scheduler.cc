/*
 * Runs each request on its own thread and reports the outcome of the newest alone, told apart by a
 * generation number. Start and Stop ask earlier jobs to stop without waiting for them; each worker
 * ends by queuing Done onto this object's thread. The job map and the flags are therefore touched
 * on that thread only and need no lock, provided Start and Stop are called there.
 */
#include "explorer/run_scheduler.h"

#include <QMetaObject>
#include <exception>
#include <utility>

#include "model/simulation.h"

namespace pkhsim::explorer {

RunScheduler::RunScheduler(RunFunction run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {
  busy_timer_.setSingleShot(true);
  busy_timer_.setInterval(kBusyAfterMs);
  connect(&busy_timer_, &QTimer::timeout, this, [this] {
    if (running_ && !busy_) {
      busy_ = true;
      emit busyChanged(true);
    }
  });
}

RunScheduler::~RunScheduler() {
  // All are asked before any is joined, so they wind down together instead of one after another.
  for (auto& [generation, job] : jobs_) job.request_stop();
  jobs_.clear();  // joins
}

void RunScheduler::Start(const ExplorerRequest& request) {
  for (auto& [generation, job] : jobs_) job.request_stop();
  const std::uint64_t generation = ++newest_;
  running_ = true;
  // Restarts the count: runs started less than kBusyAfterMs apart never turn busy on, while a busy
  // state already shown stays until the newest ends.
  busy_timer_.start();
  jobs_.emplace(
      generation, Job([this, generation, request](const StopFlag& stop) {
        std::shared_ptr<const ExplorerResult> result;
        QString failure;
        try {
          // Called on the worker's thread, and an older run may still be inside it, so run_ must
          // bear overlapping calls.
          result = std::make_shared<const ExplorerResult>(run_(request, stop));
        } catch (const RunStopped&) {
          // Replaced by a newer run: nothing to report.
        } catch (const std::exception& error) {
          failure = QString::fromStdString(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, request, result, failure] {
              Done(generation, request, result, failure);
            },
            Qt::QueuedConnection);
      }));
}

void RunScheduler::Stop() {
  for (auto& [generation, job] : jobs_) job.request_stop();
  // No run is the newest any more: Done drops each as it ends.
  ++newest_;
  running_ = false;
  busy_timer_.stop();
  if (busy_) {
    busy_ = false;
    emit busyChanged(false);
  }
}

void RunScheduler::Done(std::uint64_t generation,
                        const ExplorerRequest& request,
                        std::shared_ptr<const ExplorerResult> result,
                        const QString& failure) {
  // The job's last act was to post this: joining it waits no longer.
  jobs_.erase(generation);
  // After two Starts newest_ is 2: Done for 1 only removes its job, Done for 2 goes on to report.
  if (generation != newest_) return;
  running_ = false;
  busy_timer_.stop();
  if (busy_) {
    busy_ = false;
    emit busyChanged(false);
  }
  // The state is settled before these signals, so a slot may call Start again. A run that gave up
  // with RunStopped has neither result nor failure and emits neither.
  if (result) {
    emit finished(request, std::move(result));
  } else if (!failure.isEmpty()) {
    emit failed(request, failure);
  }
}

}  // namespace pkhsim::explorer
