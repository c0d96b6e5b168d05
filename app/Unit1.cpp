#include "app/Unit1.h"

#include "ui_Unit1.h"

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
#include <QThread>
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
const char *const kLineLost = QT_TRANSLATE_NOOP("Tfrm", "The serial device went away (unplugged?). The port was "
                                                        "closed: plug the board in again and choose its port.");
const char *const kProgramName = QT_TRANSLATE_NOOP("Tfrm", "Interface ROIP / Controladora VOX");
const char *const kNotRead = QT_TRANSLATE_NOOP("Tfrm", "A placa não informou: %1. Ajuste esses campos antes de "
                                                       "gravar, para que nada do que ela guarda seja sobrescrito sem "
                                                       "ser visto (o indicativo e o intervalo se ajustam com o "
                                                       "Identificador CW marcado). Nada foi enviado.");
const char *const kCallsignField = QT_TRANSLATE_NOOP("Tfrm", "indicativo");
const char *const kIntervalField = QT_TRANSLATE_NOOP("Tfrm", "intervalo");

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

void setComboIndexWithinList(QComboBox *combo, int index)
{
    if (index >= 0 && index < combo->count())
        combo->setCurrentIndex(index);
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

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    MenuItem1 = PopupMenu1->addAction(QStringLiteral("Troubleshooting"));
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));

    atualizaportas = makeTimer("atualizaportas", 100, &Tfrm::atualizaportasTimer, false);
    lerdados = makeTimer("lerdados", protocol::kReadWaitMs, &Tfrm::lerdadosTimer, true);
    Timer1 = makeTimer("Timer1", protocol::kWakeUpAfterOpenMs, &Tfrm::Timer1Timer, true);
    gravarConfigSerial
        = makeTimer("gravarConfigSerial", protocol::kSettingsAfterWakeUpMs, &Tfrm::gravarConfigSerialTimer, true);
    Timer2 = makeTimer("Timer2", protocol::kAcknowledgementWaitMs, &Tfrm::Timer2Timer, true);
    monitorserial = makeTimer("monitorserial", 50, &Tfrm::monitorserialTimer, false);

    // A slider set from the board's announcement must update its caption too: valueChanged.
    connect(ui->sensibilidade, &QSlider::valueChanged, this, guarded(&Tfrm::sensibilidadeChange));
    connect(ui->relaxamento, &QSlider::valueChanged, this, guarded(&Tfrm::relaxamentoChange));
    connect(ui->antiloop, &QSlider::valueChanged, this, guarded(&Tfrm::antiloopChange));

    // A value the last read did not learn is known again once the user sets it; only the user's
    // own changes count, never the read's.
    const auto setByUser = [this](protocol::FieldId id) { return [this, id] { m_notRead.erase(id); }; };
    connect(ui->CheckBox1, &QCheckBox::clicked, this, setByUser(protocol::FieldId::RogerBeep));
    connect(ui->ComboBox1, &QComboBox::activated, this, setByUser(protocol::FieldId::RogerTone));
    connect(ui->RadioButton1, &QRadioButton::clicked, this, setByUser(protocol::FieldId::Wave));
    connect(ui->RadioButton2, &QRadioButton::clicked, this, setByUser(protocol::FieldId::Wave));
    connect(ui->debug, &QCheckBox::clicked, this, setByUser(protocol::FieldId::Debug));
    connect(ui->chkbeacon, &QCheckBox::clicked, this, setByUser(protocol::FieldId::Beacon));
    connect(ui->edtcallsign, &QLineEdit::textEdited, this, setByUser(protocol::FieldId::Callsign));
    connect(ui->cmbIntervalo, &QComboBox::activated, this, setByUser(protocol::FieldId::BeaconInterval));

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
    m_clock.start();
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

Tfrm::~Tfrm() = default;

QTimer *Tfrm::makeTimer(const char *name, int intervalMs, Handler handler, bool exchangeStep)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    // The board expects each step on time: a coarse timer may be 5 % off.
    if (exchangeStep)
        timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, guarded(handler));
    return timer;
}

void Tfrm::reportUncaughtError(const platform::SerialError &error)
{
    // The rest of an exchange whose step failed does not run: its line is gone.
    abandonExchange();
    if (m_ending || m_endAfterWrite)
        return;
    QString message = QString::fromUtf8(error.what());
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, tr(kProgramName), message,
                    QMessageBox::Ok | QMessageBox::Abort, this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("OK: go on. Abort: end the program."));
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
        const QString device = LazSerial->Device();
        showMessage(tr(kOpenFailed), platform::isNetworkPortName(device)
                                         ? QString::fromUtf8(error.what())
                                         : platform::openFailureCause(platform::devicePath(device), error.reason()));
        endAtOnce();
        return false;
    }
    if (m_ending && !endingBefore) {
        LazSerial->close();
        return false;
    }
    return true;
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

bool Tfrm::driveExchange(bool keepOpen)
{
    while (const auto action = m_exchange.nextAction()) {
        switch (action->kind) {
        case protocol::Action::Kind::Open:
            if (!openForExchange()) {
                m_exchange.openFailed(now());
                return false;
            }
            m_exchange.opened(now());
            break;
        case protocol::Action::Kind::DiscardInput:
            LazSerial->readAvailable(); // the board's announcement: it is not an answer to us
            break;
        case protocol::Action::Kind::Write:
            // A port closed under the exchange takes nothing, and its next read says so, as it always has.
            m_exchange.written(now(), LazSerial->write(bytes(action->bytes)) || !LazSerial->Active());
            break;
        case protocol::Action::Kind::Close:
            if (!keepOpen)
                LazSerial->close();
            break;
        }
    }
    const auto deadline = m_exchange.deadline();
    const int afterMs = deadline ? int(std::max<protocol::Millis>(0, *deadline - now())) : 0;
    switch (m_exchange.waiting()) {
    case protocol::Waiting::Announcement:
        lerdados->start(afterMs);
        break;
    case protocol::Waiting::WakeUp:
        Timer1->start(afterMs);
        break;
    case protocol::Waiting::Settings:
        gravarConfigSerial->start(afterMs);
        break;
    case protocol::Waiting::Acknowledgement:
        Timer2->start(afterMs);
        break;
    case protocol::Waiting::Nothing:
    case protocol::Waiting::Open:
    case protocol::Waiting::Stored: // Timer2Timer waits it out itself
    case protocol::Waiting::LineTakes:
    case protocol::Waiting::Pause:
    case protocol::Waiting::Check:
        break;
    }
    return true;
}

bool Tfrm::endedLost()
{
    if (m_exchange.running() || m_exchange.report().outcome != protocol::Outcome::Lost)
        return false;
    // The board may have heard part of a text: it hears nothing after it.
    LazSerial->close();
    setExchangeControlsEnabled(true);
    showMessage(tr(kLineLost));
    return true;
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

protocol::NamedValues Tfrm::controlValues() const
{
    protocol::NamedValues values = shownValues();
    for (const protocol::FieldId id : m_notRead)
        protocol::valueOf(values, id) = protocol::unknownValue();
    return values;
}

void Tfrm::requestEnd()
{
    if (m_ending || m_endAfterWrite)
        return;
    if (!m_exchange.finishingWrite()) {
        endAtOnce();
        return;
    }
    m_endAfterWrite = true;
    m_exchange.stop(now(), protocol::Stop::Asked);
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
    m_exchange.stop(now(), protocol::Stop::Now);
    while (m_exchange.nextAction()) {
    }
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

protocol::NamedValues Tfrm::shownValues() const
{
    using protocol::FieldId;
    protocol::NamedValues values;
    setFromControl(values, FieldId::Sensitivity, ui->sensibilidade->value());
    setFromControl(values, FieldId::ReleaseMs, ui->relaxamento->value());
    setFromControl(values, FieldId::AntiLoopMs, ui->antiloop->value());
    setFromControl(values, FieldId::RogerBeep, ui->CheckBox1->isChecked());
    setFromControl(values, FieldId::RogerTone, ui->ComboBox1->currentIndex());
    setFromControl(values, FieldId::Wave, ui->RadioButton1->isChecked()); // full, or half
    setFromControl(values, FieldId::Debug, ui->debug->isChecked());
    setFromControl(values, FieldId::Beacon, ui->chkbeacon->isChecked());
    protocol::valueOf(values, FieldId::Callsign) = protocol::textValue(ui->edtcallsign->text().toStdString());
    setFromControl(values, FieldId::BeaconInterval, ui->cmbIntervalo->currentIndex());
    return values;
}

std::string Tfrm::montarConfig() const
{
    // The controls hold only what the board takes; should one not, nothing is sent rather than a
    // text whose fields are shifted.
    return protocol::encodePiece(protocol::Piece::Settings, shownValues()).value_or(std::string());
}

std::string Tfrm::montarCW() const
{
    return protocol::encodePiece(protocol::Piece::Beacon, shownValues()).value_or(std::string());
}

bool Tfrm::interpretarDados(const QByteArray &received)
{
    using protocol::FieldId;
    const auto announcement = protocol::decodeAnnouncement(received.toStdString());
    if (!announcement)
        return false;
    const protocol::Reading reading = protocol::readAnnouncement(*announcement);
    const protocol::NamedValues &values = reading.values;
    // A value the board did not tell, or told as nothing it has a name for, leaves its control as
    // it was, and marked as not read.
    if (const auto position = controlPosition(values, FieldId::Sensitivity))
        ui->sensibilidade->setValue(*position);
    if (const auto position = controlPosition(values, FieldId::ReleaseMs))
        ui->relaxamento->setValue(*position);
    if (const auto position = controlPosition(values, FieldId::AntiLoopMs))
        ui->antiloop->setValue(*position);
    if (const auto position = controlPosition(values, FieldId::RogerBeep))
        ui->CheckBox1->setChecked(*position == 1);
    if (const auto position = controlPosition(values, FieldId::RogerTone))
        setComboIndexWithinList(ui->ComboBox1, *position);
    if (const auto position = controlPosition(values, FieldId::Wave))
        (*position == 1 ? ui->RadioButton1 : ui->RadioButton2)->setChecked(true);
    if (const auto position = controlPosition(values, FieldId::Debug))
        ui->debug->setChecked(*position == 1);
    if (const auto position = controlPosition(values, FieldId::Beacon))
        ui->chkbeacon->setChecked(*position == 1);
    const protocol::ProfileValue &callsign = protocol::valueOf(values, FieldId::Callsign);
    if (callsign.type == protocol::ProfileValue::Type::String)
        ui->edtcallsign->setText(QString::fromStdString(callsign.text));
    if (const auto position = controlPosition(values, FieldId::BeaconInterval))
        setComboIndexWithinList(ui->cmbIntervalo, *position);
    const std::vector<protocol::FieldId> notRead = protocol::unknownFields(values);
    m_notRead = std::set<protocol::FieldId>(notRead.begin(), notRead.end());
    return true;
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

void Tfrm::abandonExchange()
{
    for (QTimer *step : {lerdados, Timer1, gravarConfigSerial, Timer2})
        step->stop();
    m_exchange.stop(now(), protocol::Stop::Now);
    while (m_exchange.nextAction()) {
    }
}

void Tfrm::Button2Click()
{
    // Only an exchange whose line the monitor closed can still be under way here: it is over.
    abandonExchange();
    m_exchange.startRead(now());
    if (!driveExchange())
        return;
    setExchangeControlsEnabled(false);
}

void Tfrm::lerdadosTimer()
{
    lerdados->stop();
    if (m_exchange.waiting() != protocol::Waiting::Announcement)
        return;
    if (!LazSerial->Active()) {
        // The monitor's stop closed the line and gave the controls back.
        m_exchange.stop(now(), protocol::Stop::Now);
        driveExchange();
        return;
    }
    const QByteArray received = LazSerial->readAvailable();
    if (ui->CheckBox2->isChecked())
        showReceived(received);
    m_exchange.received(now(), received.toStdString());
    m_exchange.timeReached(now());
    // A garbled announcement is treated like none: nothing of it reaches the controls.
    const bool succeeded = m_exchange.report().outcome == protocol::Outcome::Read && interpretarDados(received);
    if (!succeeded)
        showMessage(tr(kNoAnswer));
    if (ui->ToggleBox1->isChecked()) {
        driveExchange(true);
        return;
    }
    if (succeeded)
        ui->Button1->setEnabled(true);
    ui->Button2->setEnabled(true);
    ui->cmbSerial->setEnabled(true);
    driveExchange();
}

void Tfrm::Button1Click()
{
    ui->edtcallsign->setText(asciiUpper(ui->edtcallsign->text()));
    setExchangeControlsEnabled(false);
    abandonExchange();
    m_exchange.startWrite(now(), controlValues(), false);
    if (!m_exchange.running()) {
        const protocol::Report &refused = m_exchange.report();
        setExchangeControlsEnabled(true);
        if (!refused.unknown.empty())
            showMessage(tr(kNotRead).arg(fieldNames(refused.unknown)));
        else
            showMessage(QString::fromStdString(refused.problem));
        return;
    }
    dadosgravar = bytes(m_exchange.settingsText());
    ui->dadosconf->setText(QString::fromLatin1(dadosgravar));
    ui->dadosconfLabel->setText(tr("Dados de Config: (%1)").arg(dadosgravar.size()));
    driveExchange();
}

void Tfrm::Timer1Timer()
{
    Timer1->stop();
    if (m_exchange.waiting() != protocol::Waiting::WakeUp)
        return;
    m_exchange.timeReached(now());
    driveExchange();
    endedLost();
}

void Tfrm::gravarConfigSerialTimer()
{
    gravarConfigSerial->stop();
    if (m_exchange.waiting() != protocol::Waiting::Settings)
        return;
    m_exchange.timeReached(now());
    driveExchange();
    endedLost();
}

void Tfrm::Timer2Timer()
{
    Timer2->stop();
    if (m_exchange.waiting() != protocol::Waiting::Acknowledgement)
        return;
    // However this step ends, the write is over: an end that waited for it comes now.
    auto over = qScopeGuard([this] {
        if (m_endAfterWrite)
            endAtOnce();
    });
    const QByteArray reply = LazSerial->readAvailable();
    if (ui->CheckBox2->isChecked())
        showReceived(reply);
    m_exchange.received(now(), reply.toStdString());
    // The beacon goes as its controls are now, unless nobody knows them.
    m_exchange.setBeacon(controlValues());
    m_exchange.timeReached(now());
    driveExchange();
    if (m_exchange.waiting() == protocol::Waiting::Acknowledgement) {
        over.dismiss(); // the timer came early: driveExchange started it again for what is left
        return;
    }
    if (endedLost())
        return;
    if (m_exchange.waiting() == protocol::Waiting::Stored) {
        ui->Memo1->setPlainText(QString::fromUtf8(bytes(m_exchange.beaconText())));
        // Blocks the window on purpose: the board stores the beacon meanwhile.
        QThread::msleep(static_cast<unsigned long>(std::max<protocol::Millis>(0, *m_exchange.deadline() - now())));
        if (ui->CheckBox2->isChecked())
            showReceived(LazSerial->readAvailable(), tr(kBeaconReply));
        m_exchange.timeReached(now());
        // The board now holds what was sent: nothing on the controls is unknown any more.
        m_notRead.clear();
        showMessage(tr(kWriteDone));
    } else if (m_exchange.report().outcome == protocol::Outcome::NotAcknowledged) {
        showMessage(tr(kWriteFailed));
    }
    setExchangeControlsEnabled(true);
    driveExchange();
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
    } else if (m_exchange.finishingWrite()) {
        // The write closes the line and gives the controls back: closing it now would leave the
        // board with new settings and its old beacon.
        monitorserial->stop();
    } else {
        LazSerial->close();
        monitorserial->stop();
        setExchangeControlsEnabled(true);
    }
}

bool Tfrm::exchangeRunning() const
{
    return m_exchange.running();
}

void Tfrm::monitorserialTimer()
{
    // The device went away: the port is closed first, so that the ticks that run while the box
    // is shown raise the toggle as for a port closed elsewhere. An exchange under way ends with
    // its own failure instead.
    if (LazSerial->Active() && LazSerial->isLineLost() && !exchangeRunning()) {
        LazSerial->close();
        showMessage(tr(kLineLost));
    }
    if (LazSerial->Active()) {
        const QByteArray received = LazSerial->readAvailable();
        // A write's acknowledgement is the write's, whoever reads the line first.
        if (m_exchange.running() && m_exchange.isWrite())
            m_exchange.received(now(), received.toStdString());
        m_memo->append(received);
    } else {
        monitorserial->stop();
        ui->ToggleBox1->setChecked(false);
    }
}
