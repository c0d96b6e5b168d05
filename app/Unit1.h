#pragma once

#include "app/longpathselector.h"
#include "app/memoappender.h"

#include "protocol/exchange.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <string>

class QMenu;
class QAction;
class QTimer;

namespace Ui {
class Tfrm;
}

namespace platform {
class BoardDriver;
class PortLister;
class SerialError;
class SerialPort;
} // namespace platform

// The unit-level texts: they live for the whole run beside the window, not in it.
extern QByteArray dadosgravar; // the settings text of the last "2.Gravar" press
extern QByteArray portasconhecidas; // the port list text as the selector was last filled

QByteArray trocarCaractere(const QByteArray &text, char from, char to);

class Tfrm : public QWidget
{
    Q_OBJECT

public:
    explicit Tfrm(std::unique_ptr<platform::PortLister> portLister, QWidget *parent = nullptr);
    ~Tfrm() override;

    std::string montarConfig() const;
    std::string montarCW() const;
    // False, with nothing applied, when the announcement is malformed.
    bool interpretarDados(const QByteArray &received);
    // The values as the controls stand, null where a control shows that nobody knows its value.
    protocol::NamedValues controlValues() const;
    QByteArray carregarPortas();
    // The port a user named when starting the program, chosen if the selector offers it.
    void selectPort(const QString &name);
    // The user or the system asks the program to end (a close of the window, SIGTERM, SIGHUP). It
    // ends at once, the port let go, unless a write has its settings text on the line: the board
    // would keep new settings with its old beacon, so that write is finished first (about 3 s at
    // most), without its messages, and the program ends after it.
    void requestEnd();

signals:
    // The program asks to end; main quits the application, tests only watch.
    void terminateRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void sensibilidadeChange();
    void relaxamentoChange();
    void antiloopChange();
    void Timer3Timer();
    void MenuItem1Click();
    void atualizaportasTimer();
    void Button2Click();
    void lerdadosTimer();
    void Button1Click();
    void Timer1Timer();
    void gravarConfigSerialTimer();
    void Timer2Timer();
    void ToggleBox1Change();
    void monitorserialTimer();
    // The exchange is over: its outcome is shown, and the controls given back, as its last step.
    void exchangeEnded();

    using Handler = void (Tfrm::*)();
    auto guarded(Handler handler);
    void reportUncaughtError(const platform::SerialError &error);
    // details, if any, go below the box's text behind its Show Details button.
    void showMessage(const QString &text, const QString &details = {});
    void showReceived(const QByteArray &received, const QString &prefix = QString());
    bool openForExchange();
    // What stands in the way of a port that did not open, and its fix, for below the message.
    QString openFailureDetails(const platform::SerialError &error) const;
    // Opens LazSerial with nothing offered meanwhile that would start another exchange.
    void openLocked();
    // The named timer that stands for what the exchange waits for, if one does.
    bool armStep(protocol::Waiting waiting, int afterMs);
    void applyReading(const protocol::Reading &reading);
    // Shows the wave's controls in the troubleshooting panel, where a user can set them.
    void showWaveControls();
    QString fieldNames(const std::vector<protocol::FieldId> &ids) const;
    void endAtOnce();
    void setExchangeControlsEnabled(bool enabled);
    void fitToVisibleControls();
    QTimer *makeTimer(const char *name, int intervalMs, Handler handler);
    QTimer *makeStepTimer(const char *name, Handler handler);

    std::unique_ptr<Ui::Tfrm> ui;
    std::unique_ptr<platform::PortLister> m_portLister;
    platform::SerialPort *LazSerial = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *MenuItem1 = nullptr;
    QTimer *atualizaportas = nullptr;
    QTimer *lerdados = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *gravarConfigSerial = nullptr;
    QTimer *Timer2 = nullptr;
    QTimer *monitorserial = nullptr;
    std::unique_ptr<MemoAppender> m_memo;
    LongPathSelector *m_portSelector = nullptr; // belongs to the selector
    platform::BoardDriver *m_driver = nullptr;
    // Of what the board sent during a write, how much came before the acknowledgement was judged.
    std::size_t m_beforeBeacon = 0;
    bool m_inAcknowledgement = false; // Timer2Timer is under way
    bool m_endAfterWrite = false;
    bool m_ending = false;
};
