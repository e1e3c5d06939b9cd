#ifndef PKHSIM_EXPLORER_RUN_SCHEDULER_H_
#define PKHSIM_EXPLORER_RUN_SCHEDULER_H_

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "explorer/explorer_run.h"
#include "model/joining_thread.h"
#include "pkhsim/stop_flag.h"

namespace pkhsim::explorer {

// Runs requests on worker threads, the newest only: starting one asks every
// older one to stop, and only the newest to finish is reported. Lives on
// the window's thread; its signals come there.
class RunScheduler : public QObject {
  Q_OBJECT

 public:
  // What runs a request; it must give up with RunStopped once the flag
  // asks it to.
  using RunFunction =
      std::function<ExplorerResult(const ExplorerRequest&, const StopFlag&)>;

  // How long a run may take before it is shown as busy.
  static constexpr int kBusyAfterMs = 150;

  explicit RunScheduler(RunFunction run, QObject* parent = nullptr);
  ~RunScheduler() override;  // stops and joins every run

  void Start(const ExplorerRequest& request);
  // Asks every run to stop; none of them is reported.
  void Stop();

  // Whether the newest run has not yet finished.
  bool running() const { return running_; }

 signals:
  void finished(const pkhsim::explorer::ExplorerRequest& request,
                std::shared_ptr<const pkhsim::explorer::ExplorerResult> result);
  // The newest run failed: what to tell the user.
  void failed(const pkhsim::explorer::ExplorerRequest& request,
              const QString& message);
  // True once the newest run has lasted kBusyAfterMs, false when it ends.
  void busyChanged(bool busy);

 private:
  void Done(std::uint64_t generation, const ExplorerRequest& request,
            std::shared_ptr<const ExplorerResult> result,
            const QString& failure);

  RunFunction run_;
  std::uint64_t newest_ = 0;
  bool running_ = false;
  bool busy_ = false;
  QTimer busy_timer_;
  // A run's thread, which is handed the flag that stops it; joined when the
  // job goes.
  class Job {
   public:
    template <typename Work>
    explicit Job(Work work)
        : stop_(), thread_([work, stop = stop_] { work(stop); }) {}
    void request_stop() const { stop_.RequestStop(); }

   private:
    StopFlag stop_;
    JoiningThread thread_;  // last: started once the flag exists
  };
  std::map<std::uint64_t, Job> jobs_;
};

}  // namespace pkhsim::explorer

#endif  // PKHSIM_EXPLORER_RUN_SCHEDULER_H_
