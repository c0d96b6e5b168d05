#include "app/Unit1.h"

#include "ui_Unit1.h"

#include "platform/boarddriver.h"
#include "platform/devicepath.h"
#include "platform/networkport.h"
#include "platform/portcheck.h"
#include "platform/portlister.h"
#include "platform/serialport.h"
#include "protocol/board.h"
#include "protocol/settingstext.h"
#include "protocol/split.h"
#include "protocol/values.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QTimer>

QByteArray dadosgravar;
QByteArray portasconhecidas;

namespace {

// The window's messages in its own words; tr() gives them in the user's language where they are shown.
const char *const kOpenFailed = QT_TRANSLATE_NOOP("Tfrm", "Erro ao tentar conectar-se a porta serial!");
const char *const kNoAnswer = QT_TRANSLATE_NOOP("Tfrm", "Dispositivo sem resposta!");
const char *const kWriteDone = QT_TRANSLATE_NOOP("Tfrm", "Configurações enviadas com sucesso!");
const char *const kWriteFailed = QT_TRANSLATE_NOOP("Tfrm", "Falha ao tentar configurar a placa!\n\n"
                                                           "Confirme se a porta serial é a correta e o dispositivo "
                                                           "ligado!");
const char *const kBeaconReply = QT_TRANSLATE_NOOP("Tfrm", "CWCONF RESPOSTA=");
const char *const kLineLost = QT_TRANSLATE_NOOP("Tfrm", "O dispositivo serial sumiu (desconectado?). A porta foi "
                                                        "fechada: conecte a placa de novo e escolha a porta dela.");
const char *const kLostDuringWrite = QT_TRANSLATE_NOOP("Tfrm", "O dispositivo serial sumiu durante a gravação, depois "
                                                               "de receber as configurações: a placa pode ter as "
                                                               "novas configurações com o identificador antigo. Leia "
                                                               "a placa para ver o que ela guardou.");
const char *const kGoOnOrEnd = QT_TRANSLATE_NOOP("Tfrm", "OK: continuar. Abortar: encerrar o programa.");
const char *const kProgramName = QT_TRANSLATE_NOOP("Tfrm", "Interface ROIP / Controladora VOX");
const char *const kNotRead = QT_TRANSLATE_NOOP("Tfrm", "A placa não informou: %1. Ajuste esses campos antes de "
                                                       "gravar, para que nada do que ela guarda seja sobrescrito sem "
                                                       "ser visto (o indicativo e o intervalo se ajustam com o "
                                                       "Identificador CW marcado). Nada foi enviado.");
const char *const kCallsignField = QT_TRANSLATE_NOOP("Tfrm", "indicativo");
const char *const kIntervalField = QT_TRANSLATE_NOOP("Tfrm", "intervalo");
const char *const kUnknownCallsign = QT_TRANSLATE_NOOP("Tfrm", "?");

// A control that shows a value nobody knows says so itself: a box neither on nor off, a list with
// nothing chosen, an edit marked so until the user types in it.
const char *const kUnknownProperty = "roipvoxUnknown";

void showFlag(QCheckBox *box, const protocol::ProfileValue &value)
{
    if (value.type == protocol::ProfileValue::Type::Bool) {
        box->setTristate(false);
        box->setChecked(value.flag);
    } else {
        box->setCheckState(Qt::PartiallyChecked);
    }
}

protocol::ProfileValue flagOf(const QCheckBox *box)
{
    return box->checkState() == Qt::PartiallyChecked ? protocol::unknownValue() : protocol::flagValue(box->isChecked());
}

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

QString asciiUpper(const QString &text)
{
    return QString::fromStdString(protocol::asciiUpper(text.toStdString()));
}

bool hasAsciiLower(const QString &text)
{
    for (const QChar c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            return true;
    }
    return false;
}

QByteArray trimmedBytes(const QByteArray &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) <= 0x20)
        ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) <= 0x20)
        --to;
    return text.mid(from, to - from);
}

void setEnabledIfNeeded(QWidget *widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}


// A control's position for the value: a number as it is, a list's index, a box's 0 or 1.
std::optional<int> controlPosition(const protocol::NamedValues &values, protocol::FieldId id)
{
    return protocol::wireNumber(protocol::field(id), protocol::valueOf(values, id));
}

void setFromControl(protocol::NamedValues &values, protocol::FieldId id, int position)
{
    protocol::valueOf(values, id) = protocol::fromWire(protocol::field(id), position);
}

// A list's entry for the value; none (an empty entry) for one nobody knows.
void showChoice(QComboBox *combo, const protocol::NamedValues &values, protocol::FieldId id)
{
    const auto position = controlPosition(values, id);
    combo->setCurrentIndex(position && *position >= 0 && *position < combo->count() ? *position : -1);
}

void setChoiceFromControl(protocol::NamedValues &values, protocol::FieldId id, const QComboBox *combo)
{
    if (combo->currentIndex() < 0)
        protocol::valueOf(values, id) = protocol::unknownValue();
    else
        setFromControl(values, id, combo->currentIndex());
}

} // namespace

QByteArray trocarCaractere(const QByteArray &text, char from, char to)
{
    QByteArray replaced = text;
    replaced.replace(from, to);
    return replaced;
}

auto Tfrm::guarded(Handler handler)
{
    // Stands for the toolkit's report of an error no handler caught: the rest of the handler
    // is dropped, and nothing thrown ever reaches Qt.
    return [this, handler] {
        try {
            (this->*handler)();
        } catch (const platform::SerialError &e) {
            reportUncaughtError(e);
        }
    };
}

Tfrm::Tfrm(std::unique_ptr<platform::PortLister> portLister, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Tfrm>())
    , m_portLister(std::move(portLister))
{
    ui->setupUi(this);
    // The board's limits and lists, shared with roipvoxctl and the page.
    using protocol::FieldId;
    const auto setRange = [](QSlider *slider, FieldId id) {
        const protocol::Field &rule = protocol::field(id);
        slider->setRange(rule.range.min, rule.range.max);
        slider->setSingleStep(rule.step);
    };
    setRange(ui->sensibilidade, FieldId::Sensitivity);
    setRange(ui->relaxamento, FieldId::ReleaseMs);
    setRange(ui->antiloop, FieldId::AntiLoopMs);
    const protocol::Range tones = protocol::field(FieldId::RogerTone).range;
    for (int tone = tones.min; tone <= tones.max; ++tone)
        ui->ComboBox1->addItem(tr("Bip %1").arg(tone));
    for (const int minutes : protocol::field(FieldId::BeaconInterval).numbers)
        ui->cmbIntervalo->addItem(tr("%1M").arg(minutes));
    ui->edtcallsign->setMaxLength(int(protocol::field(FieldId::Callsign).width));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The controls stand at fixed places, drawn for a narrow 12 px sans: a wider desktop font
    // would cut their captions. Heights are in pixels, scaled with the screen like the places.
    QFont narrow = font();
    narrow.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                        QStringLiteral("DejaVu Sans Condensed")});
    narrow.setPixelSize(12);
    setFont(narrow);
    QFont title = ui->Label2->font();
    title.setPixelSize(19);
    ui->Label2->setFont(title);
    QFont buttons = ui->Button2->font();
    buttons.setPixelSize(11);
    ui->Button2->setFont(buttons);
    ui->Button1->setFont(buttons);

    QPalette memoColours = ui->Memo1->palette();
    memoColours.setColor(QPalette::Base, Qt::black);
    memoColours.setColor(QPalette::Text, QColor(0x00, 0xFF, 0x00));
    ui->Memo1->setPalette(memoColours);
    m_memo = std::make_unique<MemoAppender>(ui->Memo1);

    ui->edtcallsign->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[\\x20-\\x7E]*")), ui->edtcallsign));

    m_portSelector = new LongPathSelector(ui->cmbSerial);

    LazSerial = new platform::SerialPort(this);
    // A host across the network may take seconds to answer: the window must not look hung.
    LazSerial->setServesEventsWhileOpening(true);
    m_driver = new platform::BoardDriver(*LazSerial, this);
    m_driver->openLine = [this] { return openForExchange(); };
    m_driver->closeLine = [this] {
        // A read that finds the monitor on leaves the line to it; a write, or a line that is gone,
        // is closed.
        if (m_driver->exchange().isWrite() || !ui->ToggleBox1->isChecked() || LazSerial->isLineLost())
            LazSerial->close();
    };
    m_driver->armTimer = [this](protocol::Waiting waiting, int afterMs) { return armStep(waiting, afterMs); };
    // Shown from the event loop, never from inside the port's own calls (a close, a read).
    connect(m_driver, &platform::BoardDriver::finished, this, guarded(&Tfrm::exchangeEnded), Qt::QueuedConnection);
    connect(m_driver, &platform::BoardDriver::bytesArrived, this, [this](const QByteArray &received) {
        if (monitorserial->isActive())
            m_memo->append(received);
    });
    connect(m_driver, &platform::BoardDriver::waitingChanged, this, [this](protocol::Waiting waiting) {
        if (waiting == protocol::Waiting::Stored)
            ui->Memo1->setPlainText(QString::fromUtf8(bytes(m_driver->exchange().beaconText())));
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MenuItem1 = PopupMenu1->addAction(QStringLiteral("Troubleshooting"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));

    atualizaportas = makeTimer("atualizaportas", 100, &Tfrm::atualizaportasTimer);
    lerdados = makeStepTimer("lerdados", &Tfrm::lerdadosTimer);
    Timer1 = makeStepTimer("Timer1", &Tfrm::Timer1Timer);
    gravarConfigSerial = makeStepTimer("gravarConfigSerial", &Tfrm::gravarConfigSerialTimer);
    Timer2 = makeStepTimer("Timer2", &Tfrm::Timer2Timer);
    monitorserial = makeTimer("monitorserial", 50, &Tfrm::monitorserialTimer);

    // A slider set from the board's announcement must update its caption too: valueChanged.
    connect(ui->sensibilidade, &QSlider::valueChanged, this, guarded(&Tfrm::sensibilidadeChange));
    connect(ui->relaxamento, &QSlider::valueChanged, this, guarded(&Tfrm::relaxamentoChange));
    connect(ui->antiloop, &QSlider::valueChanged, this, guarded(&Tfrm::antiloopChange));

    // A box that showed a value nobody knows becomes a plain on/off box once the user sets it, and
    // an edit marked unknown is known once the user types in it.
    for (QCheckBox *box : {ui->CheckBox1, ui->debug, ui->chkbeacon})
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
    connect(ui->edtcallsign, &QLineEdit::textEdited, this, [this] {
        ui->edtcallsign->setProperty(kUnknownProperty, false);
        ui->edtcallsign->setPlaceholderText(QString());
    });

    connect(ui->Button2, &QPushButton::clicked, this, guarded(&Tfrm::Button2Click));
    connect(ui->Button1, &QPushButton::clicked, this, guarded(&Tfrm::Button1Click));
    connect(ui->ToggleBox1, &QPushButton::toggled, this, guarded(&Tfrm::ToggleBox1Change));

    for (QPushButton *button : {ui->Button1, ui->Button2}) {
        connect(button, &QWidget::customContextMenuRequested, this,
                [this, button](const QPoint &at) { PopupMenu1->popup(button->mapToGlobal(at)); });
    }
    connect(MenuItem1, &QAction::triggered, this, guarded(&Tfrm::MenuItem1Click));

    // The control-state rule runs whenever a control it reads changes, instead of ten times a
    // second: an idle window never wakes up, and no change waits for a tick.
    connect(ui->CheckBox1, &QCheckBox::toggled, this, guarded(&Tfrm::Timer3Timer));
    connect(ui->chkbeacon, &QCheckBox::toggled, this, guarded(&Tfrm::Timer3Timer));
    connect(ui->edtcallsign, &QLineEdit::textChanged, this, guarded(&Tfrm::Timer3Timer));
    connect(ui->edtcallsign, &QLineEdit::cursorPositionChanged, this, guarded(&Tfrm::Timer3Timer));
    connect(ui->edtcallsign, &QLineEdit::selectionChanged, this, guarded(&Tfrm::Timer3Timer));

    move(258, 145);
    fitToVisibleControls();
    FormCreate();
    Timer3Timer();
    // Likewise the port list: looked at when the system's device folder changes, and once after
    // every close (changes while the port was open wait for it). A lister that cannot tell when
    // the list changes is asked ten times a second.
    m_portLister->onChange([this] { guarded(&Tfrm::atualizaportasTimer)(); });
    connect(LazSerial, &platform::SerialPort::closed, this, guarded(&Tfrm::atualizaportasTimer), Qt::QueuedConnection);
    if (!m_portLister->tellsChanges())
        atualizaportas->start();
}

Tfrm::~Tfrm()
{
    // The port goes with the window's children, after the form: nothing it says may reach the form.
    disconnect(m_driver, nullptr, this, nullptr);
    m_driver->openLine = nullptr;
    m_driver->closeLine = nullptr;
    m_driver->armTimer = nullptr;
}

QTimer *Tfrm::makeTimer(const char *name, int intervalMs, Handler handler)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, guarded(handler));
    return timer;
}

// Started by armStep with the time the exchange asks for, never with one of its own.
QTimer *Tfrm::makeStepTimer(const char *name, Handler handler)
{
    QTimer *timer = makeTimer(name, 0, handler);
    // The board expects each step on time: a coarse timer may be 5 % off.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

void Tfrm::reportUncaughtError(const platform::SerialError &error)
{
    // The rest of an exchange whose step failed does not run: its line is gone.
    if (m_driver->running())
        m_driver->stop(protocol::Stop::Now);
    if (m_ending || m_endAfterWrite)
        return;
    QString message = QString::fromUtf8(error.what());
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, tr(kProgramName), message,
                    QMessageBox::Ok | QMessageBox::Abort, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr(kGoOnOrEnd));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Abort)
        endAtOnce();
}

void Tfrm::showMessage(const QString &text, const QString &details)
{
    // On the way out nobody is left to close a box: it would only hold up the end.
    if (m_ending || m_endAfterWrite)
        return;
    // Plain text always: what the board sends can look like markup.
    QMessageBox box(QMessageBox::NoIcon, tr(kProgramName), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

void Tfrm::showReceived(const QByteArray &received, const QString &prefix)
{
    const qsizetype zero = received.indexOf('\0');
    showMessage(prefix + QString::fromUtf8(zero < 0 ? received : received.left(zero)));
}

// A port that will not open ends the program: there is nothing else a read or write could do.
bool Tfrm::openForExchange()
{
    LazSerial->setDevice(ui->cmbSerial->currentText());
    // The window may be closed while the open waits: it has then ended already.
    const bool endingBefore = m_ending;
    try {
        openLocked();
    } catch (const platform::SerialError &error) {
        if (m_ending && !endingBefore)
            return false;
        // The box keeps the original's words; what stands in the way, and its fix, go below them.
        showMessage(tr(kOpenFailed), openFailureDetails(error));
        endAtOnce();
        return false;
    }
    if (m_ending && !endingBefore) {
        LazSerial->close();
        return false;
    }
    return true;
}

QString Tfrm::openFailureDetails(const platform::SerialError &error) const
{
    const QString device = LazSerial->Device();
    if (platform::isNetworkPortName(device))
        return QString::fromUtf8(error.what());
    const QString path = platform::devicePath(device);
    // Who holds the port, in the window's words; the system's names as they are.
    if (platform::portChecksAvailable() && error.reason() != platform::SerialError::Reason::NoSuchPort
        && error.reason() != platform::SerialError::Reason::PermissionDenied) {
        const platform::PortDevice port = platform::portDevice(path);
        const platform::PortHolders holders = port.isTerminal ? platform::portHolders(port.node)
                                                              : platform::PortHolders{};
        if (!holders.seen.isEmpty()) {
            QStringList who;
            bool served = true;
            for (const platform::PortHolder &holder : holders.seen) {
                who << tr("%1 (PID %2)").arg(platform::shownText(holder.command)).arg(holder.pid);
                served = served && holder.command == QLatin1String("ser2net");
            }
            const QString last = who.takeLast();
            const QString all = who.isEmpty() ? last : tr("%1 e %2").arg(who.join(QStringLiteral(", ")), last);
            // ser2net holds its device only while a network client is connected: that client is
            // the one to close.
            if (served)
                return tr("%1 está aberta no %2 para um cliente da rede; feche esse cliente (uma janela ou um "
                          "roipvoxctl em outro lugar), ou espere que ele termine.")
                    .arg(port.name, all);
            return (holders.seen.size() == 1 ? tr("%1 está aberta em %2; feche-o primeiro.")
                                             : tr("%1 está aberta em %2; feche-os primeiro."))
                .arg(port.name, all);
        }
    }
    return platform::openFailureCause(path, error.reason());
}

void Tfrm::openLocked()
{
    QWidget *const controls[] = {ui->Button1, ui->Button2, ui->cmbSerial, ui->ToggleBox1};
    bool wasEnabled[std::size(controls)];
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        wasEnabled[i] = controls[i]->isEnabled();
        controls[i]->setEnabled(false);
    }
    const auto restore = qScopeGuard([&] {
        for (std::size_t i = 0; i < std::size(controls); ++i)
            controls[i]->setEnabled(wasEnabled[i]);
    });
    LazSerial->open();
}

bool Tfrm::armStep(protocol::Waiting waiting, int afterMs)
{
    for (QTimer *step : {lerdados, Timer1, gravarConfigSerial, Timer2})
        step->stop();
    switch (waiting) {
    case protocol::Waiting::Announcement:
        lerdados->start(afterMs);
        return true;
    case protocol::Waiting::WakeUp:
        Timer1->start(afterMs);
        return true;
    case protocol::Waiting::Settings:
        gravarConfigSerial->start(afterMs);
        return true;
    case protocol::Waiting::Acknowledgement:
        Timer2->start(afterMs);
        return true;
    case protocol::Waiting::Nothing:
    case protocol::Waiting::Open:
    case protocol::Waiting::Stored: // the board stores the beacon: the window waits with the driver
    case protocol::Waiting::LineTakes:
    case protocol::Waiting::Pause:
    case protocol::Waiting::Check:
        break;
    }
    return false;
}

// The fields as the window labels them.
QString Tfrm::fieldNames(const std::vector<protocol::FieldId> &ids) const
{
    QStringList names;
    for (const protocol::FieldId id : ids) {
        switch (id) {
        case protocol::FieldId::Sensitivity:
        case protocol::FieldId::ReleaseMs:
        case protocol::FieldId::AntiLoopMs:
            names << ui->Label3->text().section(QLatin1Char(':'), 0, 0); // never unknown after a read
            break;
        case protocol::FieldId::RogerBeep:
            names << ui->CheckBox1->text();
            break;
        case protocol::FieldId::RogerTone:
            names << ui->ComboBox1->currentText();
            break;
        case protocol::FieldId::Wave:
            names << ui->RadioButton1->text() + QStringLiteral(" / ") + ui->RadioButton2->text();
            break;
        case protocol::FieldId::Debug:
            names << ui->debug->text();
            break;
        case protocol::FieldId::Beacon:
            names << ui->Label7->text().section(QLatin1Char(':'), 0, 0);
            break;
        case protocol::FieldId::Callsign:
            names << tr(kCallsignField);
            break;
        case protocol::FieldId::BeaconInterval:
            names << tr(kIntervalField);
            break;
        case protocol::FieldId::Count:
            break;
        }
    }
    return names.join(QStringLiteral(", "));
}


void Tfrm::requestEnd()
{
    if (m_ending || m_endAfterWrite)
        return;
    if (!m_driver->exchange().finishingWrite()) {
        endAtOnce();
        return;
    }
    m_endAfterWrite = true;
    m_driver->stop(protocol::Stop::Asked);
    // A box the write waits on would hold it up.
    for (QMessageBox *box : findChildren<QMessageBox *>())
        box->reject();
}

// Nothing more reaches the board: the steps to come are dropped and the port is let go.
void Tfrm::endAtOnce()
{
    m_ending = true;
    for (QTimer *step : {lerdados, Timer1, gravarConfigSerial, Timer2, monitorserial})
        step->stop();
    m_driver->stop(protocol::Stop::Now);
    LazSerial->close();
    emit terminateRequested();
}

void Tfrm::closeEvent(QCloseEvent *event)
{
    requestEnd();
    // A write that is finishing keeps the window; it ends the program when it is done.
    event->setAccepted(m_ending);
}

void Tfrm::setExchangeControlsEnabled(bool enabled)
{
    ui->Button1->setEnabled(enabled);
    ui->Button2->setEnabled(enabled);
    ui->cmbSerial->setEnabled(enabled);
}

// The window is exactly as large as its visible controls, no margin.
void Tfrm::fitToVisibleControls()
{
    QRect used;
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() && !child->isWindow())
            used = used.united(child->geometry());
    }
    setFixedSize(used.right() + 1, used.bottom() + 1);
}

protocol::NamedValues Tfrm::controlValues() const
{
    using protocol::FieldId;
    protocol::NamedValues values;
    setFromControl(values, FieldId::Sensitivity, ui->sensibilidade->value());
    setFromControl(values, FieldId::ReleaseMs, ui->relaxamento->value());
    setFromControl(values, FieldId::AntiLoopMs, ui->antiloop->value());
    protocol::valueOf(values, FieldId::RogerBeep) = flagOf(ui->CheckBox1);
    setChoiceFromControl(values, FieldId::RogerTone, ui->ComboBox1);
    if (ui->RadioButton1->isChecked() || ui->RadioButton2->isChecked())
        setFromControl(values, FieldId::Wave, ui->RadioButton1->isChecked()); // full, or half
    else
        protocol::valueOf(values, FieldId::Wave) = protocol::unknownValue();
    protocol::valueOf(values, FieldId::Debug) = flagOf(ui->debug);
    protocol::valueOf(values, FieldId::Beacon) = flagOf(ui->chkbeacon);
    protocol::valueOf(values, FieldId::Callsign) = ui->edtcallsign->property(kUnknownProperty).toBool()
        ? protocol::unknownValue()
        : protocol::textValue(ui->edtcallsign->text().toStdString());
    setChoiceFromControl(values, FieldId::BeaconInterval, ui->cmbIntervalo);
    return values;
}

std::string Tfrm::montarConfig() const
{
    // The controls hold only what the board takes; should one not, or show a value nobody knows,
    // nothing is sent rather than a text whose fields are shifted.
    return protocol::encodePiece(protocol::Piece::Settings, controlValues()).value_or(std::string());
}

std::string Tfrm::montarCW() const
{
    return protocol::encodePiece(protocol::Piece::Beacon, controlValues()).value_or(std::string());
}

bool Tfrm::interpretarDados(const QByteArray &received)
{
    const auto announcement = protocol::decodeAnnouncement(received.toStdString());
    if (!announcement)
        return false;
    applyReading(protocol::readAnnouncement(*announcement));
    return true;
}

// Every control shows what the board holds, or that nobody knows it: never what it showed before.
void Tfrm::applyReading(const protocol::Reading &reading)
{
    using protocol::FieldId;
    const protocol::NamedValues &values = reading.values;
    // The numbers are digits or the announcement does not decode: they are always known here.
    if (const auto position = controlPosition(values, FieldId::Sensitivity))
        ui->sensibilidade->setValue(*position);
    if (const auto position = controlPosition(values, FieldId::ReleaseMs))
        ui->relaxamento->setValue(*position);
    if (const auto position = controlPosition(values, FieldId::AntiLoopMs))
        ui->antiloop->setValue(*position);
    showFlag(ui->CheckBox1, protocol::valueOf(values, FieldId::RogerBeep));
    showChoice(ui->ComboBox1, values, FieldId::RogerTone);
    if (const auto position = controlPosition(values, FieldId::Wave)) {
        (*position == 1 ? ui->RadioButton1 : ui->RadioButton2)->setChecked(true);
    } else {
        // Neither: the two are exclusive only while one of them is chosen.
        for (QRadioButton *button : {ui->RadioButton1, ui->RadioButton2}) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
        showWaveControls();
    }
    showFlag(ui->debug, protocol::valueOf(values, FieldId::Debug));
    showFlag(ui->chkbeacon, protocol::valueOf(values, FieldId::Beacon));
    const protocol::ProfileValue &callsign = protocol::valueOf(values, FieldId::Callsign);
    const bool callsignKnown = callsign.type == protocol::ProfileValue::Type::String;
    ui->edtcallsign->setText(callsignKnown ? QString::fromStdString(callsign.text) : QString());
    ui->edtcallsign->setProperty(kUnknownProperty, !callsignKnown);
    ui->edtcallsign->setPlaceholderText(callsignKnown ? QString() : tr(kUnknownCallsign));
    showChoice(ui->cmbIntervalo, values, FieldId::BeaconInterval);
}

// The wave has no control a user can reach (the form keeps it out of sight); when the board's is
// not known, it has to be set before a write, so it comes into the troubleshooting panel.
void Tfrm::showWaveControls()
{
    if (ui->RadioButton1->parentWidget() == ui->GroupBox1)
        return;
    ui->RadioButton1->setParent(ui->GroupBox1);
    ui->RadioButton2->setParent(ui->GroupBox1);
    ui->RadioButton1->move(8, 250);
    ui->RadioButton2->move(8, 272);
    ui->RadioButton1->adjustSize();
    ui->RadioButton2->adjustSize();
    ui->RadioButton1->show();
    ui->RadioButton2->show();
    MenuItem1Click();
}

void Tfrm::sensibilidadeChange()
{
    ui->Label3->setText(tr("Sensibilidade:                 ( %1 )").arg(ui->sensibilidade->value()));
}

void Tfrm::relaxamentoChange()
{
    ui->Label4->setText(tr("Tempo Relaxamento:         ( %1ms )").arg(ui->relaxamento->value()));
}

void Tfrm::antiloopChange()
{
    ui->Label5->setText(tr("Anti-Loop:                     ( %1ms )").arg(ui->antiloop->value()));
}

// Runs on every change of the controls it reads, its own changes included: it touches a control
// only when its state is wrong, so it settles at once and never repaints for nothing.
void Tfrm::Timer3Timer()
{
    setEnabledIfNeeded(ui->ComboBox1, ui->CheckBox1->isChecked());
    setEnabledIfNeeded(ui->edtcallsign, ui->chkbeacon->isChecked());
    setEnabledIfNeeded(ui->cmbIntervalo, ui->chkbeacon->isChecked());

    QLineEdit *callsign = ui->edtcallsign;
    const QString text = callsign->text();
    if (hasAsciiLower(text))
        callsign->setText(asciiUpper(text));
    const int end = static_cast<int>(text.size());
    if (callsign->cursorPosition() != end || callsign->hasSelectedText())
        callsign->setCursorPosition(end);
}

void Tfrm::MenuItem1Click()
{
    ui->GroupBox1->show();
    fitToVisibleControls();
}

// One listing serves both the selector and the text returned: a port that appeared between two
// listings would be remembered as known and never shown.
QByteArray Tfrm::carregarPortas()
{
    const QByteArray listed = m_portLister->portListText();
    const QByteArray ports = trimmedBytes(listed);
    QComboBox *selector = ui->cmbSerial;
    if (trocarCaractere(ports, ',', ' ') != ports) {
        const int selected = selector->currentIndex();
        for (const std::string &name : protocol::dividirTexto(ports.toStdString(), ","))
            selector->addItem(QString::fromStdString(name));
        // A selector that was empty would select its first new item by itself.
        selector->setCurrentIndex(selected);
    } else {
        selector->clear();
        if (!ports.isEmpty())
            selector->addItem(QString::fromUtf8(ports));
        selector->setCurrentIndex(-1);
    }
    m_portSelector->itemsChanged();
    return listed;
}

void Tfrm::FormCreate()
{
    portasconhecidas = carregarPortas();
    if (ui->cmbSerial->count() > 0)
        ui->cmbSerial->setCurrentIndex(0);
}

void Tfrm::selectPort(const QString &name)
{
    const int at = ui->cmbSerial->findText(name);
    if (at >= 0)
        ui->cmbSerial->setCurrentIndex(at);
}

void Tfrm::atualizaportasTimer()
{
    const int selected = ui->cmbSerial->currentIndex();
    if (LazSerial->Active())
        return;
    if (m_portLister->portListText() != portasconhecidas) {
        portasconhecidas = carregarPortas();
        if (selected < 0 && ui->cmbSerial->count() > 0)
            ui->cmbSerial->setCurrentIndex(0);
    }
}

void Tfrm::Button2Click()
{
    m_driver->startRead();
    if (!m_driver->running())
        return; // the port did not open: the program ends
    setExchangeControlsEnabled(false);
}

void Tfrm::lerdadosTimer()
{
    lerdados->stop();
    m_driver->timeReached(); // the exchange judges what came, and ends
}

void Tfrm::Button1Click()
{
    ui->edtcallsign->setText(asciiUpper(ui->edtcallsign->text()));
    setExchangeControlsEnabled(false);
    const protocol::NamedValues wanted = controlValues();
    const protocol::WritePlan plan = protocol::planWrite(wanted);
    if (!plan.writable()) {
        setExchangeControlsEnabled(true);
        if (!plan.unknown.empty())
            showMessage(tr(kNotRead).arg(fieldNames(plan.unknown)));
        else
            showMessage(QString::fromStdString(plan.problem));
        return;
    }
    dadosgravar = bytes(plan.settingsText);
    ui->dadosconf->setText(QString::fromLatin1(dadosgravar));
    ui->dadosconfLabel->setText(tr("Dados de Config: (%1)").arg(dadosgravar.size()));
    m_driver->startWrite(wanted, false);
}

void Tfrm::Timer1Timer()
{
    Timer1->stop();
    m_driver->timeReached(); // the exchange sends the wake-up and says when the settings go
}

void Tfrm::gravarConfigSerialTimer()
{
    gravarConfigSerial->stop();
    m_driver->timeReached(); // the settings text
}

void Tfrm::Timer2Timer()
{
    Timer2->stop();
    // The box below runs a loop of its own, where bytes that come start this timer again.
    if (m_inAcknowledgement)
        return;
    m_inAcknowledgement = true;
    const auto done = qScopeGuard([this] { m_inAcknowledgement = false; });
    if (ui->CheckBox2->isChecked())
        showReceived(bytes(m_driver->exchange().received()));
    // The beacon goes as its controls are now, unless nobody knows them.
    m_driver->setBeacon(controlValues());
    m_beforeBeacon = m_driver->exchange().received().size();
    m_driver->timeReached(); // the acknowledgement is judged, and the beacon sent
}

void Tfrm::exchangeEnded()
{
    if (m_driver->running())
        return; // another began meanwhile: its end is shown in its turn
    const protocol::Exchange &exchange = m_driver->exchange();
    const protocol::Report &report = exchange.report();
    // However it ends, an end that waited for the write comes now.
    const auto over = qScopeGuard([this] {
        if (m_endAfterWrite)
            endAtOnce();
    });
    switch (report.outcome) {
    case protocol::Outcome::Stopped:
    case protocol::Outcome::Refused:
    case protocol::Outcome::OpenFailed:
        return;
    case protocol::Outcome::Closed:
        // The monitor's stop closed the line and gave the controls back. A read ends there; a
        // write's next step finds the port closed, as the serial component says.
        if (exchange.isWrite()) {
            try {
                LazSerial->readAvailable();
            } catch (const platform::SerialError &error) {
                reportUncaughtError(error);
            }
        }
        return;
    case protocol::Outcome::Lost:
        // The board may have heard part of a text: it hears nothing after it. A read that lost
        // its line did not succeed: "2.Gravar" stays as it was.
        if (exchange.isWrite())
            ui->Button1->setEnabled(true);
        ui->Button2->setEnabled(true);
        ui->cmbSerial->setEnabled(true);
        showMessage(tr(exchange.isWrite() && report.sent != protocol::Sent::Nothing ? kLostDuringWrite : kLineLost));
        return;
    case protocol::Outcome::Read:
    case protocol::Outcome::NoAnswer:
    case protocol::Outcome::Malformed:
    case protocol::Outcome::NotKept:
        break;
    case protocol::Outcome::NotAcknowledged:
        showMessage(tr(kWriteFailed));
        setExchangeControlsEnabled(true);
        return;
    case protocol::Outcome::Written:
        if (ui->CheckBox2->isChecked())
            showReceived(bytes(exchange.received().substr(std::min(m_beforeBeacon, exchange.received().size()))),
                         tr(kBeaconReply));
        showMessage(tr(kWriteDone));
        setExchangeControlsEnabled(true);
        return;
    }
    if (ui->CheckBox2->isChecked())
        showReceived(bytes(exchange.received()));
    // A garbled announcement is treated like none: nothing of it reaches the controls.
    const bool succeeded = report.outcome == protocol::Outcome::Read && report.reading;
    if (succeeded)
        applyReading(*report.reading);
    else
        showMessage(tr(kNoAnswer));
    if (ui->ToggleBox1->isChecked())
        return; // the monitor keeps the line, and the buttons stay as it left them
    if (succeeded)
        ui->Button1->setEnabled(true);
    ui->Button2->setEnabled(true);
    ui->cmbSerial->setEnabled(true);
}

void Tfrm::ToggleBox1Change()
{
    if (ui->ToggleBox1->isChecked()) {
        LazSerial->setDevice(ui->cmbSerial->currentText());
        openLocked();
        monitorserial->start();
        ui->Button1->setEnabled(false);
        ui->Button2->setEnabled(false);
        ui->Memo1->clear();
        m_memo->reset();
        ui->cmbSerial->setEnabled(false);
    } else if (m_driver->exchange().finishingWrite()) {
        // The write closes the line and gives the controls back: closing it now would leave the
        // board with new settings and its old beacon.
        monitorserial->stop();
    } else {
        LazSerial->close();
        monitorserial->stop();
        setExchangeControlsEnabled(true);
    }
}

void Tfrm::monitorserialTimer()
{
    // The device went away: the port is closed first, so that the ticks that run while the box
    // is shown raise the toggle as for a port closed elsewhere. An exchange under way ends with
    // its own failure instead.
    if (LazSerial->Active() && LazSerial->isLineLost() && !m_driver->running()) {
        LazSerial->close();
        showMessage(tr(kLineLost));
    }
    if (LazSerial->Active()) {
        // While an exchange has the line, the driver hears it and shows the monitor what came.
        if (!m_driver->running())
            m_memo->append(LazSerial->readAvailable());
    } else {
        monitorserial->stop();
        ui->ToggleBox1->setChecked(false);
    }
}
