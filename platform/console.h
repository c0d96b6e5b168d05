#pragma once

#include <QObject>

namespace platform {

// Ctrl-C and a polite kill (SIGTERM, a console close) as a Qt signal, so that a program running
// until it is stopped lets go of the port on its way out. One at a time.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    explicit StopRequests(QObject *parent = nullptr);
    ~StopRequests() override;

signals:
    void requested();
};

// Bytes written to standard output reach it unchanged (Windows would turn LF into CR LF).
void useBinaryStandardOutput();

} // namespace platform
