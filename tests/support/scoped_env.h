#pragma once
// An environment variable set for a test's lifetime.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace varrow::testing {

// Sets an environment variable for its lifetime and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QString& value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    QByteArray old_;
};

}  // namespace varrow::testing
