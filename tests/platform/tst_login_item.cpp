// The autostart entry must start its program when a desktop reads it: GLib's own reader (`gio
// launch`) parses the written entry and runs what it names, and desktop-file-validate checks the
// text, which GLib reads more leniently than the rules ask. The installed entries take their Exec
// from cmake/DesktopEntryExec.cmake, which must write the very same text.
#include "platform/LoginItem.h"
#include "support/TestHome.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using platform::LoginItem;

namespace {
// Returns an empty array when the file can't be opened, so a missing entry compares unequal rather
// than stopping the test.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The Exec value that cmake/DesktopEntryExec.cmake gives `program`.
QByteArray cmakeExecValue(const QString &program)
{
    // The temporary folder and its output file are removed when the function returns, after the
    // output has been read.
    const QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("exec"));
    QProcess cmake;
    // Runs cmake in script mode, passing the program path and the output file as PROGRAM and
    // OUTPUT.
    cmake.start(QStringLiteral(CMAKE_PROGRAM), {QStringLiteral("-DPROGRAM=") + program, QStringLiteral("-DOUTPUT=") + output,
                                                QStringLiteral("-P"), QStringLiteral(DESKTOP_ENTRY_EXEC_CMAKE)});
    // After a 10 s timeout or a nonzero exit, returns cmake's error text, so the comparison fails
    // and prints it.
    if (!cmake.waitForFinished(10000) || cmake.exitCode() != 0)
        return "cmake failed: " + cmake.readAllStandardError();
    return readFile(output);
}
}  // namespace

class LoginItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir programs;

private slots:
    // Runs before each test function, so no entry written by an earlier row is still in the
    // autostart folder.
    void init() { QDir(LoginItem::autostartFolder()).removeRecursively(); }

    // `exec` is the Exec value, as the file holds it, that starts /opt/`folder`/prog.
    void theEntryStartsItsProgramWhereverItLies_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "bin" << "/opt/bin/prog";
        // A blank makes the whole path quoted.
        QTest::newRow("blank") << "My Programs" << "\"/opt/My Programs/prog\"";
        // Inside quotes the file holds two backslashes before $. For folder a$HOME the value is
        // "/opt/a\\$HOME/prog".
        QTest::newRow("dollar") << "a$HOME" << "\"/opt/a\\\\$HOME/prog\"";
        QTest::newRow("backtick") << "a`id`" << "\"/opt/a\\\\`id\\\\`/prog\"";
        QTest::newRow("double quote") << "say\"hi\"" << "\"/opt/say\\\\\"hi\\\\\"/prog\"";
        QTest::newRow("backslash") << "back\\slash" << "\"/opt/back\\\\\\\\slash/prog\"";
        QTest::newRow("other reserved") << "'c'&;|*?#()<>~" << "\"/opt/'c'&;|*?#()<>~/prog\"";
        // A tab is written as the two characters \t, with one backslash, inside quotes.
        QTest::newRow("tab") << "a\tb" << "\"/opt/a\\tb/prog\"";
        // Whenever the path holds %, each % is doubled and /usr/bin/env goes first. So 100% gives
        // /usr/bin/env /opt/100%%/prog.
        QTest::newRow("percent") << "100%" << "/usr/bin/env /opt/100%%/prog";
        QTest::newRow("field code") << "100%u" << "/usr/bin/env /opt/100%%u/prog";
        // KDE takes a leading argument with "=" for a variable.
        const QString sh = QStringLiteral("/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" ");
        QTest::newRow("equals") << "a=b" << sh + "/opt/a=b/prog";
        QTest::newRow("equals and blank") << "a=b c" << sh + "\"/opt/a=b c/prog\"";
        QTest::newRow("equals and percent") << "a=b%f" << sh + "/opt/a=b%%f/prog";
        // All the rules at once: env in front, quotes for the blanks, %% and double backslashes
        // before $ and `.
        QTest::newRow("blank, percent, dollar, backtick")
            << "prefix with space 100%u $x `y" << "/usr/bin/env \"/opt/prefix with space 100%%u \\\\$x \\\\`y/prog\"";
        // Characters outside ASCII are written as they are, without quotes.
        QTest::newRow("not ASCII") << QString::fromUtf8("Übersicht_評論_🚀") << QString::fromUtf8("/opt/Übersicht_評論_🚀/prog");
    }
    void theEntryStartsItsProgramWhereverItLies()
    {
        QFETCH(QString, folder);
        QFETCH(QString, exec);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        // The test fails rather than skips when gio or desktop-file-validate is not on the PATH.
        QVERIFY2(!gio.isEmpty(), "gio (Debian libglib2.0-bin) reads the entries here");
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validate.isEmpty(), "desktop-file-validate (Debian desktop-file-utils) checks the entries here");

        // Both rules, the installed entries' one too, give the text.
        const QString atOpt = QStringLiteral("/opt/") + folder + QStringLiteral("/prog");
        // Both LoginItem::execValue and the cmake script must give exactly the table's text for
        // the /opt path.
        QCOMPARE(QString::fromUtf8(LoginItem::execValue(atOpt)), exec);
        QCOMPARE(cmakeExecValue(atOpt), exec.toUtf8());

        // The same program wherever the test runs, whatever the temporary folder holds.
        const QString dir = programs.filePath(folder);
        QVERIFY(QDir().mkpath(dir));
        const QString program = dir + QStringLiteral("/prog");
        const QString marker = programs.filePath(QStringLiteral("started"));
        QFile::remove(marker);
        // The script writes "$0|$#" to the file named by MARKER, recording the path it was started
        // as and how many arguments it got.
        QVERIFY(writeFile(program, "#!/bin/sh\nprintf '%s|%d' \"$0\" \"$#\" > \"$MARKER\"\n"));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const LoginItem item(QStringLiteral("probe.desktop"), QStringLiteral("Probe"), program, QStringLiteral("probe"));
        item.registerItem();
        // The written entry must hold the Exec line built from the same path, and cmake must give
        // the same text for it.
        const QByteArray expected = "Exec=" + LoginItem::execValue(program);
        const QByteArrayList lines = readFile(item.entryPath()).split('\n');
        QVERIFY2(lines.contains(expected), readFile(item.entryPath()).constData());
        QCOMPARE("Exec=" + cmakeExecValue(program), expected);

        QProcess validation;
        // Exit code 0 means desktop-file-validate accepted the entry; its output is shown on
        // failure.
        validation.start(validate, {item.entryPath()});
        QVERIFY(validation.waitForFinished(10000));
        QVERIFY2(validation.exitCode() == 0, validation.readAllStandardOutput().constData());

        QProcess launch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MARKER"), marker);
        env.remove(QStringLiteral("DISPLAY"));
        launch.setProcessEnvironment(env);
        launch.start(gio, {QStringLiteral("launch"), item.entryPath()});
        QVERIFY(launch.waitForFinished(10000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QFile started(marker);
        // Polls for up to 5 s, because the launched script may finish writing after gio has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(started.exists() && started.size() > 0, 5000);
        QVERIFY(started.open(QIODevice::ReadOnly));
        // The program itself, with no argument left over from a split path.
        QCOMPARE(QString::fromUtf8(started.readAll()), program + QStringLiteral("|0"));
    }

    // An entry found at start-up, with its Exec (none when empty) and one line more.
    void onlyAnEntryThatStartsAnotherProgramIsRewritten_data()
    {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("rewritten");
        const QByteArray thisOne = "/new/place/prog";
        const QByteArray another = "/old/place/prog";
        const QByteArray gnomeOff = "X-GNOME-Autostart-enabled=false";
        QTest::newRow("this program, Hidden") << thisOne << QByteArray("Hidden=true") << false;
        QTest::newRow("this program, GNOME off") << thisOne << gnomeOff << false;
        // The same path in quotes still counts as this program, so the entry is left alone.
        QTest::newRow("this program, quoted") << QByteArray("\"/new/place/prog\"") << QByteArray() << false;
        // An added argument also leaves the entry alone, since it still starts this program.
        QTest::newRow("this program, an argument added") << QByteArray("/new/place/prog --x") << QByteArray() << false;
        // What the desktop's tools write to turn an entry off.
        QTest::newRow("no Exec, Hidden") << QByteArray() << QByteArray("Hidden=true") << false;
        QTest::newRow("no Exec, GNOME off") << QByteArray() << gnomeOff << false;
        QTest::newRow("no Exec, MATE off") << QByteArray() << QByteArray("X-MATE-Autostart-enabled=false") << false;
        // An entry with no Exec that is not switched off is rewritten in full.
        QTest::newRow("no Exec, on") << QByteArray() << QByteArray("X-GNOME-Autostart-enabled=true") << true;
        // Only the Exec line of a moved program's entry changes.
        QTest::newRow("another program") << another << QByteArray() << true;
        QTest::newRow("another program, Hidden") << another << QByteArray("Hidden=true") << true;
        QTest::newRow("another program, GNOME off") << another << gnomeOff << true;
        QTest::newRow("another program, MATE off") << another << QByteArray("X-MATE-Autostart-enabled=false") << true;
        QTest::newRow("another program, delay") << another << QByteArray("X-GNOME-Autostart-Delay=20") << true;
        QTest::newRow("another program, OnlyShowIn") << another << QByteArray("OnlyShowIn=XFCE;MATE;") << true;
        QTest::newRow("another program, comment") << another << QByteArray("# started by hand") << true;
    }
    void onlyAnEntryThatStartsAnotherProgramIsRewritten()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, line);
        QFETCH(bool, rewritten);
        const LoginItem item(QStringLiteral("probe.desktop"), QStringLiteral("Probe"), QStringLiteral("/new/place/prog"));
        // With no entry on disk, updateIfRegistered returns false and creates nothing.
        QVERIFY(!item.updateIfRegistered());
        QVERIFY(!item.isRegistered());  // switched off in the settings: stays off

        QVERIFY(QDir().mkpath(LoginItem::autostartFolder()));
        // An empty exec in the table means the entry has no Exec line at all.
        const QByteArray execLine = exec.isEmpty() ? QByteArray() : "Exec=" + exec + '\n';
        const QByteArray found = "[Desktop Entry]\nType=Application\nName=Probe\n" + execLine
                                 + (line.isEmpty() ? QByteArray() : line + '\n');
        QVERIFY(writeFile(item.entryPath(), found));
        QCOMPARE(item.updateIfRegistered(), rewritten);
        const QByteArray after = readFile(item.entryPath());
        // Not rewritten: the file is byte for byte what was written. No Exec: the whole file
        // becomes desktopEntry(). Another program: only the Exec line is replaced and every other
        // line is kept.
        if (!rewritten)
            QCOMPARE(after, found);
        else if (exec.isEmpty())
            QCOMPARE(after, item.desktopEntry());
        else
            QCOMPARE(after, QByteArray(found).replace(execLine, "Exec=/new/place/prog\n"));
        // A second call returns false, because the entry now names this program.
        QVERIFY(!item.updateIfRegistered());
    }

    void theApplicationsItemNamesTheRunningProgram()
    {
        // The main entry's Exec line is built from the running test binary's path; the newlines
        // around it make it match a whole line only.
        QVERIFY(LoginItem::mainApp().desktopEntry().contains(
            "\nExec=" + LoginItem::execValue(QCoreApplication::applicationFilePath()) + '\n'));
        QVERIFY(QDir::isAbsolutePath(QCoreApplication::applicationFilePath()));
    }
};

VANTOREL_TEST_MAIN(LoginItemTest)
#include "tst_login_item.moc"
