/*
 * Runs a job's work on a worker thread and brings its progress and its end back to the slot's own
 * thread as queued calls. start() marks the slot busy, the worker posts append() calls and then
 * deliver(), and deliver() runs the finish handler and frees the slot. wait() takes a shorter way:
 * it joins the worker, flushes the queue and delivers at once.
 */
#include "ui/admin/admin_jobs.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAdminJobs, "ui.admin.jobs")

namespace varrow::ui {

AdminJobSlot::~AdminJobSlot() {
    if (worker_.joinable()) worker_.join();
}

void AdminJobSlot::set_status(const QString& s) {
    status_ = s;
    emit changed();
}

void AdminJobSlot::append(const QString& line) {
    log_ << line;
    emit line_appended(line);
}

void AdminJobSlot::clear_log() {
    log_.clear();
    emit log_cleared();
}

bool AdminJobSlot::start(Work work, std::function<void()> finish) {
    if (running_) return false;
    // A thread that has ended stays joinable until joined, and assigning a new one over it would
    // call std::terminate.
    if (worker_.joinable()) worker_.join();  // the last one has already handed over its end
    running_ = true;
    pending_finish_ = true;
    finish_ = std::move(finish);
    emit changed();
    QPointer<AdminJobSlot> self(this);
    auto post = [self](std::function<void()> fn) {
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), std::move(fn), Qt::QueuedConnection);
    };
    worker_ = std::thread([this, post, work = std::move(work)] {
        try {
            work([this, post](const QString& message) {
                post([this, message] { append(QStringLiteral("  ") + message); });
            });
        } catch (...) {
            qCCritical(lcAdminJobs) << "a background job raised past its own handling";
        }
        // Posted after the catch, so work that throws still frees the slot.
        post([this] { deliver(); });
    });
    return true;
}

void AdminJobSlot::deliver() {
    // wait() flushes the queued deliver() and then calls it directly; the flag lets just the first
    // run the finish.
    if (!pending_finish_) return;
    pending_finish_ = false;
    auto finish = std::move(finish_);
    finish_ = nullptr;
    try {
        if (finish) finish();
    } catch (const std::exception& e) {
        qCCritical(lcAdminJobs).noquote() << QString::fromUtf8(e.what());
    } catch (...) {
        qCCritical(lcAdminJobs) << "unknown failure in a job's end handler";
    }
    // Lowered after the finish handler, so a start() made from inside it is refused.
    running_ = false;
    emit changed();
}

void AdminJobSlot::wait() {
    if (worker_.joinable()) worker_.join();
    // the queued progress lines come before the end
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    deliver();
}

namespace {

AdminJobSlot& slot_of(QPointer<AdminJobSlot>& p) {
    if (!p) p = new AdminJobSlot(QCoreApplication::instance());
    return *p;
}

QPointer<AdminJobSlot> g_backup, g_restore;

}  // namespace

AdminJobSlot& backup_job() { return slot_of(g_backup); }
AdminJobSlot& restore_job() { return slot_of(g_restore); }

void wait_for_admin_jobs() {
    if (g_backup) g_backup->wait();
    if (g_restore) g_restore->wait();
}

}  // namespace varrow::ui
