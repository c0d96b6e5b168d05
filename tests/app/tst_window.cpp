/*
 * Drives the program's form from outside: finds controls by object name, changes them by code,
 * mouse or keys, or hands the form bytes as a board would send them, then checks captions, enabled
 * states and the texts built for sending. The form's montarConfig turns the controls into the
 * settings text and montarCW into the beacon text; interpretarDados goes the other way, from
 * received bytes into the controls. Each test builds its own Window, so no control state passes
 * between tests or rows, and a test that picks a language does so before building it. The protocol
 * tables are the reference for lists, widths and defaults.
 */
#include "app/Unit1.h"

#include "control.h"
#include "fakeportlister.h"
#include "protocol/board.h"
#include "speaking.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A form over two fake ports, built but not shown: a test that depends on visibility, focus or the
// native window calls show() itself. Member order matters, since the initializer of frm uses
// ports, and members are built in the order they are declared.
struct Window
{
    std::shared_ptr<FakePorts> ports = std::make_shared<FakePorts>(FakePorts{"ttyUSB0,ttyUSB1"});
    Tfrm frm{std::make_unique<FakePortLister>(ports)};

    template<typename T>
    T *get(const char *name)
    {
        return control<T>(frm, name);
    }
};

// montarConfig and montarCW return std::string; as a QByteArray the text is printed by QCOMPARE
// when a comparison fails.
QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

} // namespace

// QTest calls the private slots in the order they are declared and runs a slot once for each row
// its _data partner adds. A row's values are fetched by column name and type, so a renamed column
// must be renamed in both.
class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialState_data();
    void initialState();
    void initialTextsAndSize();
    void listsAgreeWithTheBoard();
    void sliderCaptions_data();
    void sliderCaptions();
    void languageChosen_data();
    void languageChosen();
    void controlStateRule();
    void callsignTyping();
    void troubleshootingPanel();
    void textsFromControls();
    void announcementApplied_data();
    void announcementApplied();
    void unknownValuesShownAsUnknown();
    void everyFieldHasItsControl();
};

// Runs once, before the first test. The name differs from the form's caption on purpose for
// initialTextsAndSize, which checks that the native title carries the caption alone.
void tst_Window::initTestCase()
{
    QApplication::setApplicationName(u"Interface ROIP / Controladora VOX"_s);
}

namespace {

// Each row once per language: the original text, and the English one where it differs.
void row(const char *name, const QString &control, const QByteArray &property,
                        const QVariant &original, const QVariant &english = {})
{
    // The language goes into the tag as well as into the first column, so a failure tells which of
    // the two runs it came from.
    QTest::addRow("pt: %s", name) << u"pt"_s << control << property << original;
    // An omitted english argument is an invalid QVariant, which is told apart from a valid but
    // empty text. "Serial:" is given once and so is expected in both languages.
    QTest::addRow("en: %s", name) << u"en"_s << control << property << (english.isValid() ? english : original);
}

} // namespace

void tst_Window::initialState_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    row("caption", u"Tfrm"_s, "windowTitle"_ba, u"Interface ROIP / Contr VOX"_s, u"ROIP Interface / VOX Ctrl"_s);
    row("title label", u"Label2"_s, "text"_ba, u"Interface ROIP / Contr VOX"_s, u"ROIP Interface / VOX Ctrl"_s);
    row("serial label", u"Label1"_s, "text"_ba, u"Serial:"_s);
    row("read button", u"Button2"_s, "text"_ba, u"1.Ler"_s, u"1.Read"_s);
    row("read enabled", u"Button2"_s, "enabled"_ba, true);
    row("write button", u"Button1"_s, "text"_ba, u"2.Gravar"_s, u"2.Write"_s);
    row("write disabled", u"Button1"_s, "enabled"_ba, false);
    // Two ports are on offer, yet the selector starts on a single space: no port is chosen until
    // the user picks one.
    row("port selector", u"cmbSerial"_s, "currentText"_ba, u" "_s);
    row("sensitivity caption", u"Label3"_s, "text"_ba, u"Sensibilidade:                 ( 5 )"_s,
        u"Sensitivity:                     ( 5 )"_s);
    row("sensitivity", u"sensibilidade"_s, "value"_ba, 5);
    row("release caption", u"Label4"_s, "text"_ba, u"Tempo Relaxamento:         ( 1200ms )"_s,
        u"Release time:                      ( 1200ms )"_s);
    row("release", u"relaxamento"_s, "value"_ba, 1200);
    row("release step", u"relaxamento"_s, "pageStep"_ba, 2);
    row("anti-loop caption", u"Label5"_s, "text"_ba, u"Anti-Loop:                     ( 300ms )"_s,
        u"Anti-loop:                      ( 300ms )"_s);
    row("anti-loop", u"antiloop"_s, "value"_ba, 300);
    row("roger beep", u"CheckBox1"_s, "text"_ba, u"Roger Bip"_s, u"Roger"_s);
    row("roger beep off", u"CheckBox1"_s, "checked"_ba, false);
    row("tone", u"ComboBox1"_s, "currentText"_ba, u"Bip 1"_s, u"Beep 1"_s);
    row("tones", u"ComboBox1"_s, "count"_ba, 10);
    // Follows from the roger beep being off at the start; controlStateRule checks the same link
    // while the box is clicked.
    row("tone disabled", u"ComboBox1"_s, "enabled"_ba, false);
    row("full wave", u"RadioButton1"_s, "checked"_ba, true);
    // Hidden but checked: the wave still counts in the settings text, where it is the 1 before the
    // last digit of "0512003000010".
    row("full wave hidden", u"RadioButton1"_s, "visible"_ba, false);
    row("full wave text", u"RadioButton1"_s, "text"_ba, u"Onda Completa"_s, u"Full wave"_s);
    row("half wave", u"RadioButton2"_s, "text"_ba, u"Meia Onda"_s, u"Half wave"_s);
    row("beacon label", u"Label7"_s, "text"_ba, u"Identificador CW:"_s, u"CW identifier:"_s);
    row("beacon off", u"chkbeacon"_s, "checked"_ba, false);
    row("callsign empty", u"edtcallsign"_s, "text"_ba, u""_s);
    row("callsign length", u"edtcallsign"_s, "maxLength"_ba, 6);
    row("interval", u"cmbIntervalo"_s, "currentText"_ba, u"10M"_s, u"10min"_s);
    // Adjacent literals join into one, with the u of the first and the _s of the last applying to
    // the whole, so the version macro has to expand to a plain string literal.
    row("version", u"Label10"_s, "text"_ba, u"V" ROIPVOX_VERSION ""_s);
    row("panel hidden", u"GroupBox1"_s, "visible"_ba, false);
    row("panel title", u"GroupBox1"_s, "title"_ba, u" Troubleshooting "_s);
    row("config label", u"dadosconfLabel"_s, "text"_ba, u"Dados de Config: (0)"_s, u"Config data: (0)"_s);
    row("monitor toggle", u"ToggleBox1"_s, "text"_ba, u"Monitor Serial"_s, u"Serial monitor"_s);
    row("monitor up", u"ToggleBox1"_s, "checked"_ba, false);
    row("memo read-only", u"Memo1"_s, "readOnly"_ba, true);
    row("debug", u"debug"_s, "text"_ba, u"DEBUG"_s);
    row("diagnostics", u"CheckBox2"_s, "text"_ba, u"SHWMSG"_s);
    row("diagnostics enabled", u"CheckBox2"_s, "enabled"_ba, true);
}

void tst_Window::initialState()
{
    QFETCH(QString, language);
    QFETCH(QString, control);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    // Must come before the window, whose texts are read as soon as it is shown. Locals are
    // destroyed in reverse order, so the window also goes first.
    const Speaking speaking(language);
    Window window;
    window.frm.show();
    // findChild looks only among descendants, so the form itself, named "Tfrm" in the rows, needs
    // a case of its own.
    QObject *object
        = control == u"Tfrm"_s ? static_cast<QObject *>(&window.frm) : window.frm.findChild<QObject *>(control);
    QVERIFY2(object, qPrintable(control));
    // A property name the object does not have gives an invalid QVariant, which equals none of the
    // expected values, so a misspelt row fails instead of passing.
    QCOMPARE(object->property(property.constData()), expected);
}

void tst_Window::initialTextsAndSize()
{
    Window window;
    window.frm.show();
    // Size and position are exact, and equal minimum and maximum sizes mean the user cannot resize
    // the form. troubleshootingPanel checks that this still holds after the form has grown.
    QCOMPARE(window.frm.size(), QSize(240, 304));
    QCOMPARE(window.frm.pos(), QPoint(258, 145));
    QCOMPARE(window.frm.minimumSize(), window.frm.maximumSize());
    // The settings text has 13 characters: sensitivity 05, release 1200, anti-loop 300, then one
    // digit each for roger beep 0, tone 0, full wave 1 and debug 0.
    QCOMPARE(bytes(window.frm.montarConfig()), "0512003000010"_ba);
    // The beacon text has 8 characters: the on/off digit, the callsign padded on the left to six
    // places, here all spaces, and the index of the interval in its list.
    QCOMPARE(bytes(window.frm.montarCW()), "0      0"_ba);
    // The running program's name is not the caption and must not be appended to it.
    QCOMPARE(QGuiApplication::applicationDisplayName(), u"Interface ROIP / Controladora VOX"_s);
    QCOMPARE(window.frm.windowHandle()->title(), u"Interface ROIP / Contr VOX"_s);
}

// The form's lists and the callsign's places come from the board's rules, as roipvoxctl's do.
void tst_Window::listsAgreeWithTheBoard()
{
    Window window;
    auto *tones = window.get<QComboBox>("ComboBox1");
    // Tones are counted from 1 in the table and in the captions, while the settings text carries
    // the list index: "Bip 10" is index 9 and is sent as 9.
    QCOMPARE(tones->count(), protocol::field(protocol::FieldId::RogerTone).range.max);
    for (int i = 0; i < tones->count(); ++i)
        QCOMPARE(tones->itemText(i), u"Bip %1"_s.arg(i + 1));
    auto *intervals = window.get<QComboBox>("cmbIntervalo");
    QCOMPARE(intervals->count(), int(protocol::kBeaconIntervalsMin.size()));
    for (int i = 0; i < intervals->count(); ++i)
        QCOMPARE(intervals->itemText(i), u"%1M"_s.arg(protocol::kBeaconIntervalsMin[std::size_t(i)]));
    QCOMPARE(window.get<QLineEdit>("edtcallsign")->maxLength(), int(protocol::field(protocol::FieldId::Callsign).width));
}

void tst_Window::sliderCaptions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");

    // Hides the free function of the same name, whose columns are different. Here both captions
    // must be given, as no slider caption reads the same in the two languages.
    const auto row = [](const char *name, const QString &slider, int position, const QString &label,
                        const QString &original, const QString &english) {
        QTest::addRow("pt: %s", name) << u"pt"_s << slider << position << label << original;
        QTest::addRow("en: %s", name) << u"en"_s << slider << position << label << english;
    };
    row("sensitivity lowest", u"sensibilidade"_s, 5, u"Label3"_s, u"Sensibilidade:                 ( 5 )"_s,
        u"Sensitivity:                     ( 5 )"_s);
    row("sensitivity highest", u"sensibilidade"_s, 25, u"Label3"_s, u"Sensibilidade:                 ( 25 )"_s,
        u"Sensitivity:                     ( 25 )"_s);
    // The slider limits what it is given: 99 becomes 25, and the caption must show the limited
    // value, not the requested one.
    row("sensitivity beyond", u"sensibilidade"_s, 99, u"Label3"_s, u"Sensibilidade:                 ( 25 )"_s,
        u"Sensitivity:                     ( 25 )"_s);
    row("release lowest", u"relaxamento"_s, 100, u"Label4"_s, u"Tempo Relaxamento:         ( 100ms )"_s,
        u"Release time:                      ( 100ms )"_s);
    row("release highest", u"relaxamento"_s, 2000, u"Label4"_s, u"Tempo Relaxamento:         ( 2000ms )"_s,
        u"Release time:                      ( 2000ms )"_s);
    row("anti-loop lowest", u"antiloop"_s, 0, u"Label5"_s, u"Anti-Loop:                     ( 0ms )"_s,
        u"Anti-loop:                      ( 0ms )"_s);
    row("anti-loop highest", u"antiloop"_s, 500, u"Label5"_s, u"Anti-Loop:                     ( 500ms )"_s,
        u"Anti-loop:                      ( 500ms )"_s);
}

void tst_Window::sliderCaptions()
{
    QFETCH(QString, language);
    QFETCH(QString, slider);
    QFETCH(int, position);
    QFETCH(QString, label);
    QFETCH(QString, caption);

    const Speaking speaking(language);
    Window window;
    window.frm.show();
    auto *control = window.frm.findChild<QSlider *>(slider);
    // Moved from the far end so that every row is a real change.
    control->setValue(position == control->minimum() ? control->maximum() : control->minimum());
    control->setFocus();
    // QSlider reports a change only when its value differs from the one before. Sensitivity starts
    // at 5, so the row for 5 goes to 25 first and comes back; the row for 99 starts from 5 and
    // ends at 25.
    control->setValue(position);
    QCOMPARE(window.frm.findChild<QLabel *>(label)->text(), caption);
}

// The user's languages, most preferred first, as Qt reads them from LANGUAGE and the locale.
void tst_Window::languageChosen_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("readButton");

    // The first entry that is Portuguese or English decides, and the rest of the list is not
    // weighed against it: German then Portuguese gives "1.Ler", British English then Portuguese
    // gives "1.Read". With neither in the list, or with an empty list, the window is English. The
    // C and POSIX locales keep the original Portuguese.
    QTest::newRow("Brazil") << QStringList{u"pt-BR"_s, u"pt-Latn-BR"_s, u"pt"_s} << u"1.Ler"_s;
    QTest::newRow("Portugal") << QStringList{u"pt-PT"_s, u"pt"_s} << u"1.Ler"_s;
    QTest::newRow("C locale") << QStringList{u"C"_s} << u"1.Ler"_s;
    QTest::newRow("POSIX locale") << QStringList{u"POSIX"_s} << u"1.Ler"_s;
    QTest::newRow("LANGUAGE=pt on an English desktop") << QStringList{u"pt"_s, u"pt-Latn-BR"_s, u"pt-BR"_s}
                                                       << u"1.Ler"_s;
    QTest::newRow("English") << QStringList{u"en-US"_s, u"en-Latn-US"_s, u"en"_s} << u"1.Read"_s;
    QTest::newRow("untranslated language") << QStringList{u"de-DE"_s, u"de"_s} << u"1.Read"_s;
    QTest::newRow("untranslated, then Portuguese") << QStringList{u"de"_s, u"pt-BR"_s} << u"1.Ler"_s;
    QTest::newRow("English before Portuguese") << QStringList{u"en-GB"_s, u"pt-BR"_s} << u"1.Read"_s;
    QTest::newRow("none given") << QStringList{} << u"1.Read"_s;
}

void tst_Window::languageChosen()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, readButton);

    const std::unique_ptr<QTranslator> translator = windowTranslator(uiLanguages);
    // A null translator is a valid answer and means the original texts stay. When there is one, it
    // has to be installed before the window is built, because the button's text is read straight
    // after.
    if (translator)
        QCoreApplication::installTranslator(translator.get());
    Window window;
    // Copied before the translator is removed, since the removal tells the application that its
    // language changed. The comparison comes last because a failing QCOMPARE returns from the
    // function at once.
    const QString shown = window.get<QPushButton>("Button2")->text();
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    QCOMPARE(shown, readButton);
}

// An idle window never wakes up: no timer runs until an exchange or the monitor starts one.
QList<QTimer *> runningTimers(const Tfrm &frm)
{
    QList<QTimer *> running;
    // The search goes through all levels of children, so a timer owned by a nested widget counts
    // too. A timer without a parent inside the form is not seen.
    for (QTimer *timer : frm.findChildren<QTimer *>()) {
        if (timer->isActive())
            running << timer;
    }
    return running;
}

void tst_Window::controlStateRule()
{
    Window window;
    window.frm.show();
    auto *rogerBeep = window.get<QCheckBox>("CheckBox1");
    auto *tone = window.get<QComboBox>("ComboBox1");
    auto *beacon = window.get<QCheckBox>("chkbeacon");
    auto *callsign = window.get<QLineEdit>("edtcallsign");
    auto *interval = window.get<QComboBox>("cmbIntervalo");
    // Checked here and again after all the clicks: the enabled states have to follow the check
    // boxes through their signals, not through polling.
    QCOMPARE(runningTimers(window.frm), QList<QTimer *>());

    // Enabled by the form, disabled by the rule as the window starts.
    QVERIFY(!callsign->isEnabled() && !interval->isEnabled());
    QVERIFY(!tone->isEnabled());

    // Each change is followed at once, with no timer running.
    QTest::mouseClick(rogerBeep, Qt::LeftButton);
    QVERIFY(tone->isEnabled());
    QTest::mouseClick(beacon, Qt::LeftButton);
    QVERIFY(callsign->isEnabled() && interval->isEnabled());

    callsign->setText(u"ab1cd"_s);
    interval->setCurrentIndex(3);
    QTest::mouseClick(beacon, Qt::LeftButton);
    QTest::mouseClick(rogerBeep, Qt::LeftButton);
    QVERIFY(!callsign->isEnabled() && !interval->isEnabled() && !tone->isEnabled());
    // Disabled controls keep their values, and the values are still sent.
    QCOMPARE(callsign->text(), u"AB1CD"_s);
    // Beacon off gives 0, the five letters get one space in front to fill six places, and index 3
    // closes the text. The lower case given to setText above has already become upper case.
    QCOMPARE(bytes(window.frm.montarCW()), "0 AB1CD3"_ba);
    QCOMPARE(runningTimers(window.frm), QList<QTimer *>());
}

void tst_Window::callsignTyping()
{
    Window window;
    window.frm.show();
    window.frm.activateWindow();
    auto *beacon = window.get<QCheckBox>("chkbeacon");
    auto *callsign = window.get<QLineEdit>("edtcallsign");
    beacon->setChecked(true);
    QVERIFY(callsign->isEnabled());

    callsign->setFocus();
    QTest::keyClicks(callsign, u"py2"_s);
    QCOMPARE(callsign->text(), u"PY2"_s); // upper case as it is typed
    QTest::keyClick(callsign, Qt::Key_Home);
    QCOMPARE(callsign->cursorPosition(), 3); // the caret stays at the end
    // Sent as an explicit event so that it carries the text "ç" itself. The field takes only what
    // fits a callsign, so the text stays "PY2" and the next keys add just "ABC" before the six
    // places are full.
    QTest::sendKeyEvent(QTest::Click, callsign, Qt::Key_Ccedilla, u"\u00e7"_s, Qt::NoModifier); // refused
    QTest::keyClicks(callsign, u"abcdef"_s); // six at the most
    QCOMPARE(callsign->text(), u"PY2ABC"_s);
    // Selecting and moving the caret from code are undone as well, so typing can only add at the
    // end, never replace or insert in the middle.
    callsign->setSelection(0, 3);
    QVERIFY(!callsign->hasSelectedText());
    QCOMPARE(callsign->cursorPosition(), 6);
    callsign->setCursorPosition(2);
    QCOMPARE(callsign->cursorPosition(), 6);

    callsign->setText(u"toolongcall"_s);
    QCOMPARE(callsign->text(), u"TOOLON"_s);
    QCOMPARE(runningTimers(window.frm), QList<QTimer *>());
}

void tst_Window::troubleshootingPanel()
{
    Window window;
    window.frm.show();
    auto *panel = window.get<QGroupBox>("GroupBox1");
    auto *menu = window.get<QMenu>("PopupMenu1");
    auto *item = window.get<QAction>("MenuItem1");
    QCOMPARE(item->text(), u"Troubleshooting"_s);

    // Both buttons offer the menu.
    for (const char *button : {"Button2", "Button1"}) {
        // Emitted directly in place of a right click. The menu is hidden again before the next
        // button's turn, otherwise the second check would pass on the menu left open by the first.
        emit window.get<QPushButton>(button)->customContextMenuRequested(QPoint(2, 2));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
    }
    item->trigger();
    QVERIFY(panel->isVisible());
    QCOMPARE(window.frm.size(), QSize(433, 305));
    QCOMPARE(window.frm.minimumSize(), window.frm.maximumSize());

    // The item opens the panel and does not toggle it. The wait gives a delayed change time to
    // show itself before the size is checked again.
    item->trigger();
    QTest::qWait(250);
    QVERIFY(panel->isVisible());
    QCOMPARE(window.frm.size(), QSize(433, 305));
}

void tst_Window::textsFromControls()
{
    Window window;
    window.get<QSlider>("sensibilidade")->setValue(25);
    window.get<QSlider>("relaxamento")->setValue(2000);
    window.get<QSlider>("antiloop")->setValue(500);
    window.get<QCheckBox>("CheckBox1")->setChecked(true);
    window.get<QComboBox>("ComboBox1")->setCurrentIndex(9);
    window.get<QCheckBox>("debug")->setChecked(true);
    // All controls at their upper end: 25, 2000, 500, roger beep 1, tone index 9, full wave 1,
    // debug 1. Choosing the half wave below changes only the digit before the last, from 1 to 0.
    QCOMPARE(bytes(window.frm.montarConfig()), "2520005001911"_ba);
    window.get<QRadioButton>("RadioButton2")->setChecked(true);
    QVERIFY(!window.get<QRadioButton>("RadioButton1")->isChecked());
    QCOMPARE(bytes(window.frm.montarConfig()), "2520005001901"_ba);

    window.get<QCheckBox>("chkbeacon")->setChecked(true);
    window.get<QLineEdit>("edtcallsign")->setText(u"AB1CD"_s);
    window.get<QComboBox>("cmbIntervalo")->setCurrentIndex(2);
    QCOMPARE(bytes(window.frm.montarCW()), "1 AB1CD2"_ba);
    window.get<QLineEdit>("edtcallsign")->setText(u"PY2ABC"_s);
    QCOMPARE(bytes(window.frm.montarCW()), "1PY2ABC2"_ba);
}

void tst_Window::announcementApplied_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QByteArray>("settingsText");
    QTest::addColumn<QByteArray>("beaconText");
    QTest::addColumn<bool>("captionRewritten");

    // Every row starts from the initial settings and a beacon of "1   XY12".
    // A value nobody knows builds no text: the controls show it unknown, not what they showed.
    QTest::newRow("settings only: the beacon unknown") << "x\xC2\xA7"
                                                          "0512003000010"_ba
                                                       << true << "0512003000010"_ba << QByteArray() << false;
    // The separator is a literal of its own because a hexadecimal escape takes in every
    // hexadecimal digit after it: joined to the settings, "\xA7" would run on into
    // "2520005001911".
    QTest::newRow("settings and beacon") << "\xC2\xA7"
                                            "2520005001911\r\nCW=1 AB1CD2\r\n"_ba
                                         << true << "2520005001911"_ba
                                         << "1 AB1CD2"_ba << true;
    // The fields read 30, 9999 and 990 and are held to the sliders' upper ends 25, 2000 and 500.
    // The sensitivity really moves from 5 to 25, so its caption is rewritten.
    QTest::newRow("limited to the sliders") << "\xC2\xA7"
                                               "3099999900000CW=1   XY12"_ba
                                            << true << "2520005000000"_ba
                                            << "1   XY12"_ba << true;
    // Sensitivity 00 and release 0050 are raised to 05 and 0100, while anti-loop 000 is in range
    // and stays. The sensitivity slider is already at 5, so no change is reported and the caption
    // keeps its old text.
    QTest::newRow("below the sliders") << "\xC2\xA7"
                                          "0000500000010CW=0      0"_ba
                                       << true << "0501000000010"_ba
                                       << "0      0"_ba << false;
    QTest::newRow("interval beyond the list") << "\xC2\xA7"
                                                 "0512003000010CW=0 AB1CD7"_ba
                                              << true << "0512003000010"_ba << QByteArray() << false;
    // The callsign is six bytes: the two bytes of "Ç", then "AB1<". The two that are not ASCII are
    // dropped and the remaining four padded to "  AB1<"; the interval 2 is still read from its own
    // place.
    QTest::newRow("callsign keeps printable ASCII") << "\xC2\xA7"
                                                       "0512003000010CW=1\xC3\x87"
                                                       "AB1<2"_ba
                                                    << true << "0512003000010"_ba
                                                    << "1  AB1<2"_ba << false;
    // The release reads "200A", which is no number, so the whole announcement is refused, with the
    // valid beacon behind it. Both texts must stay as they were before the call.
    QTest::newRow("letter in a number: nothing applied") << "\xC2\xA7"
                                                            "25200A5001911CW=0 AB1CD4"_ba
                                                         << false << "0512003000010"_ba
                                                         << "1   XY12"_ba << false;
    QTest::newRow("short settings: nothing applied") << "\xC2\xA7"
                                                        "2520005"_ba
                                                     << false << "0512003000010"_ba
                                                     << "1   XY12"_ba << false;
}

void tst_Window::announcementApplied()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, applied);
    QFETCH(QByteArray, settingsText);
    QFETCH(QByteArray, beaconText);
    QFETCH(bool, captionRewritten);

    Window window;
    window.get<QCheckBox>("chkbeacon")->setChecked(true);
    window.get<QLineEdit>("edtcallsign")->setText(u"XY1"_s);
    window.get<QComboBox>("cmbIntervalo")->setCurrentIndex(2);
    auto *caption = window.get<QLabel>("Label3");
    // A marker no handler would write: if it is still there after the announcement, the slider's
    // change handler did not run.
    caption->setText(u"untouched"_s);

    QCOMPARE(window.frm.interpretarDados(received), applied);
    QCOMPARE(bytes(window.frm.montarConfig()), settingsText);
    QCOMPARE(bytes(window.frm.montarCW()), beaconText);
    // The caption handler runs only when the slider really moved.
    QCOMPARE(caption->text() != u"untouched"_s, captionRewritten);
    if (captionRewritten) {
        QCOMPARE(caption->text(), u"Sensibilidade:                 ( %1 )"_s.arg(settingsText.left(2).toInt()));
    }
}

// What the board did not say, or said as nothing with a name, is shown as unknown, never as what
// the control showed before; the wave, which has no control in sight, comes into the panel; and a
// value set by the user is known again.
void tst_Window::unknownValuesShownAsUnknown()
{
    Window window;
    auto *beacon = window.get<QCheckBox>("chkbeacon");
    auto *interval = window.get<QComboBox>("cmbIntervalo");
    auto *roger = window.get<QCheckBox>("CheckBox1");
    auto *full = window.get<QRadioButton>("RadioButton1");
    auto *half = window.get<QRadioButton>("RadioButton2");
    beacon->setChecked(true);
    interval->setCurrentIndex(2);
    // In order: roger beep X, tone 0, wave X, debug 0, then beacon digit 7 and interval 9. Unlike
    // a letter in a number, a flag or choice without meaning does not refuse the announcement;
    // only that control becomes unknown.
    QVERIFY(window.frm.interpretarDados("\xC2\xA7" "051200300X0X0CW=7 AB1CD9"_ba));
    QCOMPARE(beacon->checkState(), Qt::PartiallyChecked);
    QCOMPARE(roger->checkState(), Qt::PartiallyChecked);
    QCOMPARE(interval->currentIndex(), -1);
    QVERIFY(!full->isChecked() && !half->isChecked());
    // isHidden is asked because this window is never shown: isVisible would be false for every
    // control, whatever the form did with it.
    QVERIFY(!window.get<QGroupBox>("GroupBox1")->isHidden());
    QVERIFY(!full->isHidden() && !half->isHidden());
    QCOMPARE(full->parentWidget(), window.get<QGroupBox>("GroupBox1"));
    // One unknown value is enough to leave the whole text empty, so a value the user has not seen
    // is never sent along with the known ones.
    QCOMPARE(bytes(window.frm.montarConfig()), QByteArray());
    QCOMPARE(bytes(window.frm.montarCW()), QByteArray());

    QTest::mouseClick(beacon, Qt::LeftButton);
    QCOMPARE(beacon->checkState(), Qt::Checked);
    QTest::mouseClick(beacon, Qt::LeftButton); // a plain box again: off, not unknown
    QCOMPARE(beacon->checkState(), Qt::Unchecked);
    interval->setCurrentIndex(1);
    // The callsign from the announcement was valid and has stayed, so setting the two unknown
    // controls is enough to build the text again.
    QCOMPARE(bytes(window.frm.montarCW()), "0 AB1CD1"_ba);
    QTest::mouseClick(roger, Qt::LeftButton);
    QTest::mouseClick(half, Qt::LeftButton);
    QCOMPARE(bytes(window.frm.montarConfig()), "0512003001000"_ba);

    // No beacon piece: the callsign is unknown too, until the user types one.
    QVERIFY(window.frm.interpretarDados("\xC2\xA7" "0512003000010"_ba));
    auto *callsign = window.get<QLineEdit>("edtcallsign");
    QCOMPARE(callsign->text(), QString());
    // An empty field is a legal callsign, as in "0      0", so the text alone cannot tell empty
    // from unknown; the Null type does.
    QCOMPARE(protocol::valueOf(window.frm.controlValues(), protocol::FieldId::Callsign).type,
             protocol::ProfileValue::Type::Null);
    QTest::mouseClick(beacon, Qt::LeftButton);
    interval->setCurrentIndex(0);
    QTest::keyClicks(callsign, u"py2abc"_s);
    QCOMPARE(bytes(window.frm.montarCW()), "1PY2ABC0"_ba);
}

// Every field of the board's table has its control: each value at its field's edges, announced,
// is what the window then sends. A field added to the table without a control fails here.
void tst_Window::everyFieldHasItsControl()
{
    {
        // A fresh window shows the table's defaults: the form's initial values are a copy of them.
        Window window;
        const protocol::NamedValues defaults = protocol::defaultValues();
        // montarConfig returns an empty text for unknown values. The stand-by word differs from
        // that and from real settings, so a refused encoding cannot pass as a match.
        QCOMPARE(window.frm.montarConfig(), protocol::encodePiece(protocol::Piece::Settings, defaults).value_or("refused"));
        QCOMPARE(window.frm.montarCW(), protocol::encodePiece(protocol::Piece::Beacon, defaults).value_or("refused"));
    }
    for (const protocol::Field &field : protocol::kFields) {
        QList<protocol::ProfileValue> values;
        // A new kind needs a case here: without one the list stays empty and its fields are passed
        // over with no check.
        switch (field.kind) {
        case protocol::Kind::Number:
        case protocol::Kind::Tone:
            values << protocol::numberValue(field.range.min) << protocol::numberValue(field.range.max);
            break;
        case protocol::Kind::Flag:
            values << protocol::flagValue(false) << protocol::flagValue(true);
            break;
        case protocol::Kind::Choice:
            for (const std::string_view name : field.names)
                values << protocol::textValue(std::string(name));
            for (const int number : field.numbers)
                values << protocol::numberValue(number);
            break;
        case protocol::Kind::Text:
            // Shortest and longest: no characters at all, and every place filled, so that no
            // padding is left.
            values << protocol::textValue("") << protocol::textValue(std::string(field.width, 'W'));
            break;
        }
        for (const protocol::ProfileValue &value : values) {
            protocol::NamedValues named = protocol::defaultValues();
            // Only the field under test leaves its default, so a mismatch in either text points to
            // that field.
            protocol::valueOf(named, field.id) = value;
            const auto settingsText = protocol::encodePiece(protocol::Piece::Settings, named);
            const auto beaconText = protocol::encodePiece(protocol::Piece::Beacon, named);
            QVERIFY2(settingsText && beaconText, value.json.c_str());
            const std::string &settings = *settingsText;
            const std::string &beacon = *beaconText;
            // A new window for each value starts from the defaults. A value equal to the default
            // would show even if it were not applied; the field's other values would not, and
            // those expose a missing control.
            Window window;
            QVERIFY(window.frm.interpretarDados(QByteArray::fromStdString(
                std::string(protocol::kSeparator) + settings + "\r\n" + std::string(protocol::kBeaconTag) + beacon)));
            const QByteArray row = QByteArray::fromStdString(std::string(field.key) + " = " + value.json);
            // Compared inside QVERIFY2 so that the failure message names the field and the value
            // instead of two long digit strings.
            QVERIFY2(window.frm.montarConfig() == settings, row.constData());
            QVERIFY2(window.frm.montarCW() == beacon, row.constData());
        }
    }
}

// Makes the QApplication that widgets need and runs the slots. The class has Q_OBJECT in a source
// file, so its moc output is included below it.
QTEST_MAIN(tst_Window)
#include "tst_window.moc"
