#pragma once
// The administrator's long jobs (one backup, one restore staging) belong to the process, not
// to a tab: the notebook can be left and built again while one runs. Each slot keeps the run's
// status and log lines so a new tab shows them, runs the work on a worker thread and hands
// progress and the end to the interface thread; the end handler runs whether or not a tab
// exists.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

#include "intake/backup.h"

namespace varrow::ui {

class AdminJobSlot : public QObject {
    Q_OBJECT
  public:
    using Work = std::function<void(const intake::ProgressCallback&)>;

    explicit AdminJobSlot(QObject* parent = nullptr) : QObject(parent) {}
    ~AdminJobSlot() override;

    bool running() const { return running_; }
    const QString& status() const { return status_; }
    const QStringList& log() const { return log_; }

    // Interface thread only.
    void set_status(const QString& s);
    void append(const QString& line);
    void clear_log();

    // Runs work on a worker thread; every progress message is appended as "  {message}". When
    // work returns, finish runs on the interface thread, then the slot is free again. Work must
    // not throw (it reports its failure through what finish reads). False when one runs.
    bool start(Work work, std::function<void()> finish);
    // Waits for a running worker and runs its finish now (closing the window, tests).
    void wait();

  signals:
    void line_appended(const QString& line);
    void log_cleared();
    void changed();

  private:
    void deliver();

    bool running_ = false;
    bool pending_finish_ = false;
    QString status_;
    QStringList log_;
    std::thread worker_;
    std::function<void()> finish_;
};

AdminJobSlot& backup_job();
AdminJobSlot& restore_job();
// Both slots; called when the main window closes.
void wait_for_admin_jobs();

}  // namespace varrow::ui
