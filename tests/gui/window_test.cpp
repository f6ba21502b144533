// The window program's window, driven as an operator would on the offscreen
// platform, against real databases made by the embedded engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "app/translation.h"
#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "support.h"

using app::BoxIcon;
using support::Conn;
using support::Lit;

namespace {

struct Box {
  BoxIcon icon;
  std::string caption, text;
};

// A box that asks, with its answers.
struct Asked {
  std::string caption, text;
  std::vector<std::string> answers;
  int fallback;
};

// What the window looked like while a box was up.
struct Seen {
  std::string status;
  bool transfer_enabled;
  bool bar_visible;
  std::string bar_text;
  int bar_maximum;
  bool window_visible;
  int bar_value;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program is not called Aktarim; the title is the real program's.
    eczlib::SetApplicationTitle("Aktarim");
    app::MessageBoxes::SetHandler([this](BoxIcon icon, const std::string& caption, const std::string& text) {
      boxes.push_back({icon, caption, text});
      seen.push_back(Look());
      if (on_box) on_box(boxes.back());
    });
    app::MessageBoxes::SetAskHandler([this](const std::string& caption, const std::string& text,
                                            const std::vector<std::string>& answers, int fallback) {
      asks.push_back({caption, text, answers, fallback});
      return on_ask ? on_ask(asks.back()) : fallback;
    });
    window = std::make_unique<TFrmAktarim>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  void TearDown() override {
    window.reset();
    app::MessageBoxes::SetHandler(nullptr);
    app::MessageBoxes::SetAskHandler(nullptr);
  }

  template <class T>
  T* Find(const char* name) {
    T* w = window->findChild<T*>(name);
    if (!w) ADD_FAILURE() << "no element " << name;
    return w;
  }
  QLineEdit* Folder() { return Find<QLineEdit>("LMDBrowseEdit"); }
  QLabel* Status() { return Find<QLabel>("LblPrg"); }
  QPushButton* Transfer() { return Find<QPushButton>("Button1"); }
  QProgressBar* Bar() { return Find<QProgressBar>("ProgressBar"); }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

  // The browse button at the right end of the folder chooser.
  QToolButton* BrowseButton() {
    for (QToolButton* b : Folder()->findChildren<QToolButton*>())
      if (b->defaultAction() && b->defaultAction()->objectName() == "LMDBrowseEditButton") return b;
    ADD_FAILURE() << "the folder chooser has no browse button";
    return nullptr;
  }
  // Browses, with the dialog answering `answer` (nothing: cancelled).
  void Browse(std::optional<QString> answer) {
    window->SetFolderDialog([answer](QWidget*, const QString&) { return answer; });
    QTest::mouseClick(BrowseButton(), Qt::LeftButton);
  }

  Seen Look() {
    return {Status()->text().toStdString(), Transfer()->isEnabled(), Bar()->isVisible(),
            Bar()->text().toStdString(), Bar()->maximum(), window->isVisible(), Bar()->value()};
  }

  // A pharmacy in the temporary folder with a few stock items and source rows,
  // opened through the window.
  void OpenPharmacy() {
    support::CreatePharmacy(dir);
    {
      Conn t(dir.folder() + "ECZANE.FDB");
      t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'ASPİRİN', '8690001', '')");
      t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'PAROL', '8690002', '')");
      t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (3, 'MAJEZİK', '8690003', '')");
    }
    {
      Conn s(dir.folder() + "DATA.FDB");
      for (const char* b : {"8690001", "8690002", "8690003"}) {
        s.Exec(std::string("INSERT INTO RECETETIPI VALUES ('") + b + "', 2)");
        s.Exec(std::string("INSERT INTO URUNENDIKASYON VALUES ('") + b + "', " + Lit("Ağrı") + ")");
        s.Exec(std::string("INSERT INTO URUNTESHIS VALUES ('") + b + "', 'DR', " + Lit("Teşhis") + ")");
      }
      s.Exec("INSERT INTO URUNUYARI VALUES ('8690001', " + Lit("Uyarı bir") + ")");
      s.Exec("INSERT INTO URUNUYARI VALUES ('8690002', 'BAD')");
      s.Exec("INSERT INTO URUNUYARI VALUES ('8690003', " + Lit("Uyarı üç") + ")");
    }
    window->engine().SetSourcePath(dir.folder() + "DATA.FDB");
    Browse(QString::fromStdString(dir.str()));
    Click("Button4");
    ASSERT_TRUE(boxes.empty()) << boxes.front().text;
    ASSERT_TRUE(window->engine().target().Connected());
  }

  static inline std::string dir_prefix = "aktarim-test-";
  support::TempDir dir{dir_prefix};  // outlives the window, whose engine holds its files
  std::unique_ptr<TFrmAktarim> window;
  std::vector<Box> boxes;
  std::vector<Seen> seen;
  std::function<void(const Box&)> on_box;
  std::vector<Asked> asks;
  std::function<int(const Asked&)> on_ask;
};

bool Below(QWidget* upper, QWidget* lower) {
  return upper->mapToGlobal(QPoint(0, upper->height())).y() <= lower->mapToGlobal(QPoint(0, 0)).y();
}
int CentreX(QWidget* w) { return w->mapToGlobal(w->rect().center()).x(); }

TEST_F(WindowTest, BandsElementsTextsAndLooks) {
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Ssk Ürün Ödeme Bilgi Aktarımı"));

  // Four sunken bands over the whole width, top to bottom, without gaps.
  int y = 0;
  for (const char* name : {"Panel4", "Panel3", "Panel2", "Panel1"}) {
    QFrame* band = Find<QFrame>(name);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->frameShadow(), QFrame::Sunken) << name;
    EXPECT_NE(band->frameShape(), QFrame::NoFrame) << name;
    EXPECT_EQ(band->geometry(), QRect(0, y, window->width(), band->height())) << name;
    y += band->height();
  }
  EXPECT_EQ(y, window->height());

  auto in = [&](const char* element, const char* band) {
    QWidget* e = Find<QWidget>(element);
    EXPECT_TRUE(e && Find<QWidget>(band)->isAncestorOf(e)) << element << " in " << band;
  };
  in("Label3", "Panel4");
  in("Label5", "Panel3");
  in("LMDBrowseEdit", "Panel3");
  in("Button4", "Panel3");
  in("Button1", "Panel2");
  in("ProgressBar", "Panel2");
  in("LblPrg", "Panel1");

  auto* notice = Find<QLabel>("Label3");
  auto* caption = Find<QLabel>("Label5");
  auto* open = Find<QPushButton>("Button4");
  EXPECT_EQ(notice->text().split('\n'),
            QStringList({QString::fromUtf8("Eczane Programdaki Tüm Kullanıcılar Çıkarıldıktan "),
                         QString::fromUtf8("Sonra Aktarım Başlatılmalıdır."),
                         QString::fromUtf8("Uzun Sürebilir, Aktarım Bitene Kadar Başka "),
                         QString::fromUtf8("Bir İşlem Yapılmaması Önerilir.")}));
  EXPECT_EQ(caption->text(), QString::fromUtf8("Program Klasörü"));
  EXPECT_EQ(open->text(), QString::fromUtf8("Database Aç"));
  EXPECT_EQ(Transfer()->text(), QString::fromUtf8("Ürün Ödeme Bilgilerini Aktar"));
  EXPECT_EQ(Status()->text(), "");

  // Looks: bold everywhere; the notice larger than every other text and red;
  // the transfer button larger than the open-database button.
  for (QWidget* w : std::initializer_list<QWidget*>{notice, caption, Folder(), open, Transfer(), Status()})
    EXPECT_TRUE(w->font().bold()) << w->objectName().toStdString();
  EXPECT_TRUE(open->font().underline());
  for (QWidget* w : std::initializer_list<QWidget*>{caption, Folder(), open, Transfer(), Status()})
    EXPECT_GT(notice->font().pointSizeF(), w->font().pointSizeF()) << w->objectName().toStdString();
  EXPECT_GT(Transfer()->font().pointSizeF(), open->font().pointSizeF());
  const QColor red = notice->palette().color(QPalette::WindowText);
  EXPECT_TRUE(red.red() > 200 && red.green() < 60 && red.blue() < 60) << red.name().toStdString();
  const QColor navy = Folder()->palette().color(QPalette::Text);
  EXPECT_TRUE(navy.blue() >= 100 && navy.blue() < 200 && navy.red() < 40 && navy.green() < 40)
      << navy.name().toStdString();
  const QColor blue = Status()->palette().color(QPalette::WindowText);
  EXPECT_TRUE(blue.blue() > 200 && blue.red() < 60 && blue.green() < 60) << blue.name().toStdString();

  // Folder band: caption left of the read-only chooser, browse button at its
  // right end, open-database button centred below it.
  EXPECT_TRUE(Folder()->isReadOnly());
  EXPECT_LE(caption->mapToGlobal(QPoint(caption->width(), 0)).x(), Folder()->mapToGlobal(QPoint(0, 0)).x());
  QToolButton* browse = BrowseButton();
  ASSERT_TRUE(browse);
  EXPECT_TRUE(browse->isVisible());
  EXPECT_GT(browse->geometry().center().x(), Folder()->width() * 3 / 4);
  EXPECT_TRUE(Below(Folder(), open));
  EXPECT_NEAR(CentreX(open), CentreX(Folder()), 2);
  EXPECT_NEAR(CentreX(Transfer()), CentreX(Find<QWidget>("Panel2")), 2);

  // At start: transfer enabled, no progress shown.
  EXPECT_TRUE(Transfer()->isEnabled());
  EXPECT_FALSE(Bar()->isVisible());
}

TEST_F(WindowTest, OnlyTheActionBandTakesExtraHeightAndTheStatusLineNeverGrows) {
  QLabel* status = Status();
  EXPECT_FALSE(status->wordWrap());
  EXPECT_EQ(status->minimumWidth(), status->maximumWidth());
  EXPECT_LT(status->width(), window->width());
  EXPECT_GT(status->width(), window->width() - 60);
  EXPECT_LT(Find<QWidget>("Panel1")->height(), 2 * status->fontMetrics().height());

  auto heights = [&] {
    std::vector<int> h;
    for (const char* name : {"Panel4", "Panel3", "Panel2", "Panel1"}) h.push_back(Find<QWidget>(name)->height());
    return h;
  };
  const std::vector<int> before = heights();
  const QSize status_size = status->size();

  window->ShowProgress(std::string(400, 'W') + " Stok : 1-" + std::string(200, 'X'));
  window->resize(window->width() + 150, window->height() + 200);
  QApplication::processEvents();

  const std::vector<int> after = heights();
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[2] + 200);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(status->size(), status_size);
}

TEST_F(WindowTest, FocusMovesFromFolderChooserToBrowseButtonToOpenButtonToTransferButton) {
  Folder()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Folder());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), BrowseButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>("Button4"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Transfer());
}

TEST_F(WindowTest, ProposesTheFolderTwoLevelsAboveTheExecutables) {
  // The test program lies in <checkout>/<build>/bin/ (on Windows also in
  // C:\Eczane Programı\ARAÇ\AKTAR\); the proposal ends in the system's separator.
  namespace fs = std::filesystem;
  const std::string exe_utf8 = platform::ExecutablePath();
  const fs::path exe(std::u8string(exe_utf8.begin(), exe_utf8.end()));
  const std::u8string expected = (exe.parent_path().parent_path().parent_path() / "").u8string();
  EXPECT_EQ(Folder()->text().toStdString(), std::string(expected.begin(), expected.end()));
}

TEST_F(WindowTest, BrowsingSetsTheChosenFolderWithOneTrailingSeparator) {
  struct Case {
    std::optional<QString> answer;
    QString expected;
  } cases[] = {
      {QStringLiteral("/srv/eczane"), QStringLiteral("/srv/eczane/")},
      {QStringLiteral("/srv/eczane/"), QStringLiteral("/srv/eczane/")},
      {QString::fromUtf8("/srv/ECZANE ÇAĞRI"), QString::fromUtf8("/srv/ECZANE ÇAĞRI/")},
      {QStringLiteral("/"), QStringLiteral("/")},
      {std::nullopt, QStringLiteral("/")},  // cancelled: stays
  };
  for (const Case& c : cases) {
    QString start;
    bool focused = false;
    const QString before = Folder()->text();
    Transfer()->setFocus();
    window->SetFolderDialog([&](QWidget*, const QString& s) {
      start = s;
      focused = QApplication::focusWidget() == Folder();
      return c.answer;
    });
    QTest::mouseClick(BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(start, before);
    EXPECT_TRUE(focused);
    EXPECT_EQ(Folder()->text(), c.expected) << (c.answer ? c.answer->toStdString() : "cancel");
  }
  EXPECT_TRUE(boxes.empty());

  // Cancelling with an empty chooser opens the dialog anywhere and leaves it empty.
  Folder()->clear();
  QString start = QStringLiteral("unset");
  window->SetFolderDialog([&](QWidget*, const QString& s) {
    start = s;
    return std::nullopt;
  });
  QTest::mouseClick(BrowseButton(), Qt::LeftButton);
  EXPECT_EQ(start, "");
  EXPECT_EQ(Folder()->text(), "");
}

// The folder chooser from the keyboard: its browse button takes the focus
// and opens the dialog with Enter or Space; on the chooser itself Enter,
// Space, F4 and Alt+Down open it; typing into it, which it does not take,
// tells how the folder is chosen.
TEST_F(WindowTest, TheFolderChooserOpensFromTheKeyboard) {
  int opened = 0;
  window->SetFolderDialog([&](QWidget*, const QString&) {
    ++opened;
    return std::optional<QString>(QStringLiteral("/srv/eczane"));
  });
  struct Key {
    const char* name;
    bool on_button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {"Enter", false, Qt::Key_Return, Qt::NoModifier},     {"keypad Enter", false, Qt::Key_Enter, Qt::KeypadModifier},
      {"Space", false, Qt::Key_Space, Qt::NoModifier},      {"F4", false, Qt::Key_F4, Qt::NoModifier},
      {"Alt+Down", false, Qt::Key_Down, Qt::AltModifier},   {"Enter on the button", true, Qt::Key_Return, Qt::NoModifier},
      {"Space on the button", true, Qt::Key_Space, Qt::NoModifier},
  };
  for (const Key& k : keys) {
    Folder()->setText(QStringLiteral("/"));
    opened = 0;
    Folder()->setFocus();
    if (k.on_button) QTest::keyClick(Folder(), Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, k.on_button ? static_cast<QWidget*>(BrowseButton()) : Folder()) << k.name;
    QTest::keyClick(focused, k.key, k.modifiers);
    EXPECT_EQ(opened, 1) << k.name;
    EXPECT_EQ(Folder()->text(), QStringLiteral("/srv/eczane/")) << k.name;
  }

  // Typed: nothing changes, no dialog, and a tip says which keys choose.
  Folder()->setText(QStringLiteral("/srv/"));
  opened = 0;
  auto hide_tip = [] {
    QToolTip::hideText();
    return QTest::qWaitFor([] { return !QToolTip::isVisible(); });
  };
  ASSERT_TRUE(hide_tip());
  for (Qt::Key key : {Qt::Key_C, Qt::Key_Backspace}) {
    QTest::keyClick(Folder(), key);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(Folder()->text(), QStringLiteral("/srv/"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("F4"))) << QToolTip::text().toStdString();
    ASSERT_TRUE(hide_tip());
  }
  // Moving along the chooser's text stays as it was.
  QTest::keyClick(Folder(), Qt::Key_Left);
  QTest::keyClick(Folder(), Qt::Key_Down);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(QToolTip::isVisible());
}

// The window's own folder dialog: folders only, opened at the chooser's folder.
TEST_F(WindowTest, TheFolderDialogOffersFoldersFromTheChoosersFolder) {
  std::filesystem::create_directory(dir.path() / "ECZANE");
  const QString start = QDir::toNativeSeparators(QString::fromStdString(dir.folder()));
  Browse(start);  // through the hook, to have a known folder to start from
  window->SetFolderDialog({});  // back to the real dialog

  struct Answer {
    bool confirm;
    QString expected;
  } answers[] = {{false, start}, {true, start + "ECZANE" + QDir::separator()}};
  for (const Answer& a : answers) {
    QString opened_at;
    bool folders_only = false;
    auto* timer = new QTimer(window.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      timer->stop();
      timer->deleteLater();
      opened_at = QDir::toNativeSeparators(dialog->directory().absolutePath());
      folders_only = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
      if (a.confirm) {
        dialog->setDirectory(start + "ECZANE");
        static_cast<QDialog*>(dialog)->accept();
      } else {
        dialog->reject();
      }
    });
    timer->start(10);
    QTest::mouseClick(BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(opened_at, QString::fromStdString(dir.str()));
    EXPECT_TRUE(folders_only);
    EXPECT_EQ(Folder()->text().toStdString(), a.expected.toStdString());
  }
}

TEST_F(WindowTest, RefusalsBeforeTheTargetIsOpen) {
  Click("Button1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Dikkat");
  EXPECT_EQ(boxes[0].text, "Aktarılacak Database Seçilmelidir");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kNone);
  EXPECT_TRUE(Transfer()->isEnabled());

  for (const char* folder : {"", "   "}) {
    boxes.clear();
    Folder()->setText(folder);
    Transfer()->setFocus();
    Click("Button4");
    ASSERT_EQ(boxes.size(), 1u) << "'" << folder << "'";
    EXPECT_EQ(boxes[0].caption, "Hata");
    EXPECT_EQ(boxes[0].text, "Program Klasörü Seçilmemiş, İşlem Yapılamaz");
    EXPECT_EQ(QApplication::focusWidget(), Folder());
  }
  EXPECT_FALSE(window->engine().target().Connected());
}

// Without DATA.FDB the box keeps its own line and names, under it, the
// folder where the file was looked for (a folder with Turkish letters here),
// as the console's does; nothing else happens.
TEST_F(WindowTest, AMissingSourceFileBoxNamesTheFolderSearched) {
  OpenPharmacy();
  const std::string folder = dir.folder() + "ARAÇ/";
  std::filesystem::create_directories(folder);
  window->engine().SetSourcePath(folder + "DATA.FDB");
  Click("Button1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Dikkat");
  EXPECT_EQ(boxes[0].text, "DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır\nAranan klasör: " + folder);
  EXPECT_EQ(boxes[0].icon, BoxIcon::kNone);
  EXPECT_TRUE(Transfer()->isEnabled());
  EXPECT_EQ(window->engine().last_run_end(), transfer::RunEnd::kRefused);
}

// Silently, but the caption names the database that is open from then on.
TEST_F(WindowTest, OpensThePharmacyDatabaseSilently) {
  OpenPharmacy();
  EXPECT_EQ(Folder()->text().toStdString(), dir.folder());
  EXPECT_EQ(Status()->text(), "");
  EXPECT_EQ(window->windowTitle().toStdString(), "Ssk Ürün Ödeme Bilgi Aktarımı - Database : " + dir.folder() + "ECZANE.FDB");
}

// "Database Aç" with another program folder closes the open database and
// opens that folder's; with the same folder it does nothing.
TEST_F(WindowTest, OpeningAnotherFolderReplacesTheOpenDatabase) {
  OpenPharmacy();
  support::TempDir other;
  support::CreatePharmacy(other);
  const std::string first = dir.folder() + "ECZANE.FDB", second = other.folder() + "ECZANE.FDB";
  ASSERT_EQ(window->engine().target().name(), first);

  Browse(QString::fromStdString(other.str()));
  Click("Button4");
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  EXPECT_EQ(window->engine().target().name(), second);
  EXPECT_TRUE(window->windowTitle().endsWith(QString::fromStdString(" - Database : " + second)));
  // The run goes into the second pharmacy, and none into the first.
  Click("Button1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  EXPECT_EQ(Conn(second).Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "0");  // no stock items there
  EXPECT_EQ(Conn(first).Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP IS NOT NULL"), "0");

  // The same folder again: the same attachment, no box.
  const isc_db_handle handle = *window->engine().target().handle();
  Click("Button4");
  EXPECT_EQ(*window->engine().target().handle(), handle);
  EXPECT_EQ(boxes.size(), 1u);

  // A folder without EczConfig.ini: the usual box, and nothing is open, so
  // that no run goes into a pharmacy the window no longer shows.
  support::TempDir empty;
  Browse(QString::fromStdString(empty.str()));
  Click("Button4");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(window->engine().target().Connected());
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Ssk Ürün Ödeme Bilgi Aktarımı"));

  Browse(QString::fromStdString(dir.str()));
  Click("Button4");
  EXPECT_EQ(window->engine().target().name(), first);
}

// During a run the folder chooser is disabled like the transfer button, and
// "Database Aç" keeps the run's database whatever the folder says.
TEST_F(WindowTest, DuringARunTheFolderStaysAndTheOpenButtonDoesNothing) {
  OpenPharmacy();
  support::TempDir other;
  support::CreatePharmacy(other);
  bool chooser_enabled = true, browse_enabled = true, open_enabled = true, tried = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (tried || !window->engine().running()) return;
    tried = true;
    chooser_enabled = Folder()->isEnabled();
    browse_enabled = BrowseButton()->isEnabled();
    open_enabled = Find<QPushButton>("Button4")->isEnabled();
    Folder()->setText(QString::fromStdString(other.folder()));
    Click("Button4");
  });
  timer.start(0);
  Click("Button1");
  timer.stop();
  ASSERT_TRUE(tried);
  EXPECT_FALSE(chooser_enabled);
  EXPECT_FALSE(browse_enabled);
  EXPECT_FALSE(open_enabled);
  ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  EXPECT_EQ(window->engine().target().name(), dir.folder() + "ECZANE.FDB");
  EXPECT_EQ(Conn(dir.folder() + "ECZANE.FDB").Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 2"), "3");
  EXPECT_TRUE(Folder()->isEnabled());
  EXPECT_TRUE(BrowseButton()->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("Button4")->isEnabled());
}

TEST_F(WindowTest, RunEndsWithTheCompletionBoxOverAnEmptyStatusLine) {
  OpenPharmacy();
  Click("Button1");
  // The one failing row of the fixture does not fail here: no constraint yet.
  ASSERT_EQ(boxes.size(), 1u) << boxes.front().text;
  EXPECT_EQ(boxes[0].caption, "Uyarı");
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  EXPECT_EQ(boxes[0].icon, BoxIcon::kNone);
  EXPECT_EQ(seen[0].status, "");
  EXPECT_TRUE(seen[0].transfer_enabled);
  EXPECT_FALSE(seen[0].bar_visible);
  EXPECT_FALSE(Bar()->isVisible());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->engine().last_run_end(), transfer::RunEnd::kCompleted);
}

// Nothing but the status line lets the window breathe during a run (the boxes
// are answered here without an event loop of their own): a timer due at once
// must have fired, many times, before the run's last box.
TEST_F(WindowTest, StatusLineUpdatesLetTheWindowProcessItsEventsDuringARun) {
  OpenPharmacy();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  int ticks_at_last_box = -1;
  on_box = [&](const Box&) { ticks_at_last_box = ticks; };
  Click("Button1");
  timer.stop();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  // One status text per stock item of each stage, each followed by events.
  EXPECT_GE(ticks_at_last_box, 10);
}

// Closed during a run, and not stopped: the run goes on with its boxes, and
// the window stays.
TEST_F(WindowTest, CloseDuringARunNotStoppedLetsTheRunGoOn) {
  OpenPharmacy();
  {
    Conn t(dir.folder() + "ECZANE.FDB");
    t.Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT NO_BAD CHECK (ACIKLAMA <> 'BAD')");
  }
  bool closed_at_once = true;
  on_box = [&](const Box& box) {
    if (box.caption == "Dikkat") closed_at_once = window->close();
  };
  on_ask = [](const Asked& asked) { return asked.fallback; };
  Click("Button1");

  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].answers, (std::vector<std::string>{"Durdur", "Devam Et"}));
  EXPECT_EQ(asks[0].answers[asks[0].fallback], "Devam Et");
  ASSERT_EQ(boxes.size(), 2u);
  // The failed write, shown in the middle of the warning stage.
  EXPECT_EQ(boxes[0].caption, "Dikkat");
  EXPECT_EQ(boxes[0].text.rfind("Ürün Ödeme Uyarı Bilgileri Aktarılamadı\n", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("NO_BAD"), std::string::npos) << boxes[0].text;
  EXPECT_FALSE(closed_at_once);
  EXPECT_FALSE(seen[0].transfer_enabled);
  EXPECT_EQ(seen[0].status, "Stok :  2-PAROL");
  EXPECT_TRUE(seen[0].bar_visible);
  EXPECT_EQ(seen[0].bar_text.rfind("Aşama 2/4 – Ödeme Uyarıları: ", 0), 0u) << seen[0].bar_text;
  EXPECT_EQ(seen[0].bar_maximum, 3);
  // The run went on to its completion box, and the window stays.
  EXPECT_EQ(boxes[1].text.rfind("İşlem Tamam\n", 0), 0u) << boxes[1].text;
  EXPECT_TRUE(seen[1].window_visible);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->engine().last_run_end(), transfer::RunEnd::kCompleted);
  EXPECT_EQ(Conn(dir.folder() + "ECZANE.FDB").Rows("SELECT SKOD FROM URUNUYARI ORDER BY SKOD"),
            (std::vector<std::string>{"1", "3"}));
}

// Closing the window while the closing commit of one transaction is under
// way (here a commit the server takes three seconds over): the window waits
// for the commit's answer, reports the completed run with its box, and only
// then closes; the database holds the whole run.
TEST_F(WindowTest, CloseDuringTheClosingCommitWaitsForItsAnswer) {
  OpenPharmacy();
  window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
  support::SlowClosingCommit(dir.folder() + "ECZANE.FDB");
  // A connection learns the database's triggers when it attaches.
  window->engine().Shutdown();
  Click("Button4");
  ASSERT_TRUE(window->engine().target().Connected());
  transfer::TargetState state_at_close = transfer::TargetState::kUnknown;
  bool running_at_close = false;
  // Once the bar names the commit, a close is asked for from outside while
  // the window waits for the server, as a window manager's would be.
  std::thread closer;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (closer.joinable() || Bar()->text().indexOf(QStringLiteral("kaydediliyor")) < 0) return;
    closer = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      QMetaObject::invokeMethod(
          window.get(),
          [&] {
            // Handled once the commit has answered, the run still under way.
            state_at_close = window->engine().target_state();
            running_at_close = window->engine().running();
            window->close();
          },
          Qt::QueuedConnection);
    });
  });
  watch.start(0);
  Click("Button1");
  watch.stop();
  ASSERT_TRUE(closer.joinable()) << "the commit was never shown";
  closer.join();
  QCoreApplication::processEvents();

  EXPECT_TRUE(running_at_close);
  EXPECT_EQ(state_at_close, transfer::TargetState::kCommitted);
  ASSERT_EQ(boxes.size(), 1u) << boxes.front().text;
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  EXPECT_TRUE(seen[0].window_visible);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->engine().last_run_end(), transfer::RunEnd::kCompleted);
  EXPECT_EQ(window->engine().target_state(), transfer::TargetState::kCommitted);
  Conn t(dir.folder() + "ECZANE.FDB");
  EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "3");
}

// Closing the window during a run, at several moments of it, in both modes:
// the operator is asked in Turkish what stopping leaves; a stop ends the run
// as a console's Ctrl+C does (what is not committed is rolled back), says
// what the data is in, and closes the window; going on lets the run complete
// and the window stay.
TEST_F(WindowTest, CloseDuringARunAsksAndAStopLeavesWhatItSaid) {
  enum class Data { kAsBefore, kIncomplete, kNew };
  struct Case {
    const char* name;
    transfer::RunMode mode;
    // The moment of the close: the status line's text, or the bar's.
    const char* status;
    const char* bar;
    bool stop;
    const char* question;  // how the question's last line begins
    Data data;
    const char* ending;    // the box after the stop; nothing: the completion box
  } cases[] = {
      {"row by row, before the purge", transfer::RunMode::kPerRowCommit, "İşlem Yapılıyor, Lütfen Bekleyiniz", nullptr,
       true, "Eski bilgiler henüz silinmedi: durdurulursa veritabanında hiçbir şey değişmez.", Data::kAsBefore,
       "Aktarım durduruldu.\nAktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi."},
      {"row by row, in the warnings", transfer::RunMode::kPerRowCommit, "Stok :  2-PAROL", nullptr, true,
       "Eski bilgiler silindi: durdurulursa ürün ödeme bilgileri, tam bir aktarım tamamlanana kadar eksik kalır.",
       Data::kIncomplete,
       "Aktarım durduruldu.\nAktarım tamamlanmadı: ödeme bilgileri şimdi eksik; tam bir aktarım tamamlar."},
      {"row by row, not stopped", transfer::RunMode::kPerRowCommit, "Stok :  2-PAROL", nullptr, false,
       "Eski bilgiler silindi: ", Data::kNew, nullptr},
      {"one transaction, in the warnings", transfer::RunMode::kSingleTransaction, "Stok :  2-PAROL", nullptr, true,
       "Aktarım tek işlemle yapılıyor: durdurulursa hiçbir şey kaydedilmez, veritabanı olduğu gibi kalır.",
       Data::kAsBefore,
       "Aktarım durduruldu.\nAktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı."},
      {"one transaction, before the commit", transfer::RunMode::kSingleTransaction, nullptr, "kaydediliyor", true,
       "Aktarım tek işlemle yapılıyor: ", Data::kAsBefore,
       "Aktarım durduruldu.\nAktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı."},
      {"one transaction, not stopped", transfer::RunMode::kSingleTransaction, "Stok :  2-PAROL", nullptr, false,
       "Aktarım tek işlemle yapılıyor: ", Data::kNew, nullptr},
  };
  OpenPharmacy();
  const std::string target = dir.folder() + "ECZANE.FDB";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A completed run first, then the source changes: the run closed is
    // told apart from it by its prescription types and its rows' keys.
    window->engine().SetRunMode(transfer::RunMode::kPerRowCommit);
    Conn(dir.folder() + "DATA.FDB").Exec("UPDATE RECETETIPI SET RECTIP = 2");
    Click("Button1");
    ASSERT_EQ(window->engine().last_run_end(), transfer::RunEnd::kCompleted);
    auto keys = [&](const char* table) {
      return Conn(target).Rows(std::string("SELECT KAYNO FROM ") + table + " ORDER BY KAYNO");
    };
    const std::vector<std::string> warnings = keys("URUNUYARI"), diagnoses = keys("URUNTESHIS");
    ASSERT_EQ(warnings.size(), 3u);
    ASSERT_EQ(diagnoses.size(), 3u);
    Conn(dir.folder() + "DATA.FDB").Exec("UPDATE RECETETIPI SET RECTIP = 3");
    boxes.clear();
    seen.clear();
    asks.clear();

    window->engine().SetRunMode(c.mode);
    bool closed = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (closed || !window->engine().running()) return;
      if ((c.status && Status()->text() == QString::fromUtf8(c.status)) ||
          (c.bar && Bar()->text().contains(QString::fromUtf8(c.bar)))) {
        closed = true;
        window->close();
      }
    });
    timer.start(0);
    on_ask = [&](const Asked& asked) { return c.stop ? 0 : asked.fallback; };
    Click("Button1");
    timer.stop();
    ASSERT_TRUE(closed);

    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].caption, "Dikkat");
    const std::string head = "Aktarım sürüyor. Durdurulsun mu?\n\n";
    EXPECT_EQ(asks[0].text.substr(0, head.size()), head) << asks[0].text;
    EXPECT_EQ(asks[0].text.substr(head.size(), std::strlen(c.question)), c.question) << asks[0].text;
    EXPECT_EQ(asks[0].answers, (std::vector<std::string>{"Durdur", "Devam Et"}));
    EXPECT_EQ(asks[0].fallback, 1);

    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    EXPECT_EQ(boxes[0].caption, "Uyarı");
    EXPECT_EQ(boxes[0].text, c.ending ? c.ending : "İşlem Tamam");
    // Behind the ending: no run under way.
    EXPECT_EQ(seen[0].status, "");
    EXPECT_TRUE(seen[0].transfer_enabled);
    EXPECT_FALSE(seen[0].bar_visible);
    EXPECT_EQ(window->isVisible(), !c.stop);
    EXPECT_FALSE(window->engine().running());

    Conn t(target);
    switch (c.data) {
      case Data::kAsBefore:
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 2"), "3");
        EXPECT_EQ(keys("URUNUYARI"), warnings);
        EXPECT_EQ(keys("URUNTESHIS"), diagnoses);
        break;
      case Data::kIncomplete:
        // The first stage and the first warning committed, the rest purged.
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 3"), "3");
        EXPECT_EQ(t.Rows("SELECT SKOD FROM URUNUYARI"), (std::vector<std::string>{"1"}));
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "0");
        break;
      case Data::kNew:
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 3"), "3");
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNUYARI"), "3");
        EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "3");
        EXPECT_NE(keys("URUNTESHIS"), diagnoses);
        break;
    }
    // The next run (in a window opened again, when this one closed) completes.
    if (c.stop) window->show();
    on_ask = nullptr;
  }
}

// Closed during the preparation, the walks of a large source before the
// purge (here a source whose diagnoses take a second each to read), in the
// default mode: the window answers there, and its question says that the old
// information is not deleted yet; "Durdur" leaves all four tables as they
// were.
TEST_F(WindowTest, CloseDuringThePreparationStopsBeforeThePurge) {
  OpenPharmacy();
  const std::string target = dir.folder() + "ECZANE.FDB";
  {
    // What an earlier transfer left.
    Conn t(target);
    t.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (1, 4, " + Lit("ESKİ ENDİKASYON") + ")");
    t.Exec("INSERT INTO ENDIKASYON (KAYNO, SKOD, ENDID) VALUES (1, 1, 1)");
    t.Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (1, 2, " + Lit("eski uyarı") + ")");
    t.Exec("INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (1, 3, 'DR', " + Lit("eski teşhis") + ")");
  }
  support::SlowSourceWalk(dir.folder() + "DATA.FDB", 1000);
  auto tables = [&] {
    Conn t(target);
    std::vector<std::vector<std::string>> rows;
    for (const char* table : {"STOK", "URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
      rows.push_back(t.Rows(std::string("SELECT * FROM ") + table + " ORDER BY 1"));
    return rows;
  };
  const auto before = tables();

  // Alt+F4 0.4 s after the transfer button, while the status line says the
  // run is under way; the question is answered "Durdur".
  std::string status_at_close;
  QTimer::singleShot(400, window.get(), [&] {
    status_at_close = Status()->text().toStdString();
    window->close();
  });
  on_ask = [](const Asked&) { return 0; };
  Click("Button1");

  EXPECT_EQ(status_at_close, "İşlem Yapılıyor, Lütfen Bekleyiniz");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].text,
            "Aktarım sürüyor. Durdurulsun mu?\n\n"
            "Eski bilgiler henüz silinmedi: durdurulursa veritabanında hiçbir şey değişmez.");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Aktarım durduruldu.\nAktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi.");
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(tables(), before);
}

// A pharmacy trigger that refuses every payment warning: a box for each of
// the first few, then each box offers to go on without the others of that
// failure, which are still counted. Another failure (another error, another
// stage) still shows its boxes, and the completion box counts them all.
TEST_F(WindowTest, ASystematicFailureCanBeCountedWithoutFurtherBoxes) {
  constexpr int kItems = 12;
  for (transfer::RunMode mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
    SCOPED_TRACE(mode == transfer::RunMode::kPerRowCommit ? "row by row" : "one transaction");
    support::TempDir pharmacy;
    support::CreatePharmacy(pharmacy);
    {
      Conn t(pharmacy.folder() + "ECZANE.FDB");
      Conn s(pharmacy.folder() + "DATA.FDB");
      for (int i = 1; i <= kItems; ++i) {
        const std::string code = std::to_string(i), barcode = "'86900" + std::to_string(10 + i) + "'";
        t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (" + code + ", 'ILAC" + code + "', " +
               barcode + ", '')");
        s.Exec("INSERT INTO RECETETIPI VALUES (" + barcode + ", 2)");
        s.Exec("INSERT INTO URUNUYARI VALUES (" + barcode + ", 'Uyari " + code + "')");
        s.Exec("INSERT INTO URUNTESHIS VALUES (" + barcode + ", 'DR', " + (i == 5 ? "'BAD'" : "'Teshis'") + ")");
      }
      t.Exec("CREATE EXCEPTION E_REDDEDILDI 'Reddedildi'");
      t.Exec("CREATE EXCEPTION E_KAPALI 'Kapali'");
      // The refusal names the row, as a pharmacy's trigger may.
      t.Exec("CREATE TRIGGER URUNUYARI_RED FOR URUNUYARI BEFORE INSERT AS BEGIN "
             "IF (NEW.SKOD <= 10) THEN EXCEPTION E_REDDEDILDI 'Stok ' || NEW.SKOD || ' reddedildi'; "
             "ELSE EXCEPTION E_KAPALI; END");
      t.Exec("ALTER TABLE URUNTESHIS ADD CONSTRAINT NO_BAD CHECK (ACIKLAMA <> 'BAD')");
    }
    boxes.clear();
    asks.clear();
    window->engine().SetRunMode(mode);
    window->engine().SetSourcePath(pharmacy.folder() + "DATA.FDB");
    Browse(QString::fromStdString(pharmacy.str()));
    Click("Button4");
    ASSERT_TRUE(boxes.empty()) << boxes.front().text;
    // Going on with the boxes once, then without.
    on_ask = [&](const Asked&) { return asks.size() == 1 ? 0 : 1; };
    Click("Button1");

    // SKOD 1 and 2: plain boxes; 3: offered and shown on; 4: offered and
    // declined; 5 to 10: counted only. 11 and 12 fail with another error.
    const std::string warning = "Ürün Ödeme Uyarı Bilgileri Aktarılamadı\n";
    ASSERT_EQ(asks.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(asks[i].caption, "Dikkat");
      EXPECT_EQ(asks[i].text.rfind(warning, 0), 0u) << asks[i].text;
      EXPECT_NE(asks[i].text.find("Stok " + std::to_string(i + 3) + " reddedildi"), std::string::npos)
          << asks[i].text;
      EXPECT_NE(asks[i].text.find("\n\nBu hata bu aktarımda " + std::to_string(i + 3) + ". kez oluştu."),
                std::string::npos)
          << asks[i].text;
      EXPECT_EQ(asks[i].answers, (std::vector<std::string>{"Tamam", "Bu Hatayı Artık Gösterme"}));
      EXPECT_EQ(asks[i].fallback, 0);
    }
    std::vector<std::string> shown;
    for (const Box& b : boxes) shown.push_back(b.text.substr(0, b.text.find('\n')) + "|" +
                                              (b.text.find("reddedildi") != std::string::npos ? "red"
                                               : b.text.find("Kapali") != std::string::npos   ? "kapali"
                                                                                              : "other"));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Ürün Ödeme Uyarı Bilgileri Aktarılamadı|red",
                         "Ürün Ödeme Uyarı Bilgileri Aktarılamadı|red",
                         "Ürün Ödeme Uyarı Bilgileri Aktarılamadı|kapali",
                         "Ürün Ödeme Uyarı Bilgileri Aktarılamadı|kapali",
                         "Ürün Ödeme Teşhis Bilgileri Aktarılamadı|other",
                         "İşlem Tamam|other",
                     }));
    EXPECT_EQ(boxes.back().caption, "Uyarı");
    EXPECT_EQ(boxes.back().text,
              "İşlem Tamam\n\n13 kayıt yazılamadı:\n"
              "Ürün Ödeme Uyarı Bilgileri Aktarılamadı: 12 (6 tanesi gösterilmeden sayıldı)\n"
              "Ürün Ödeme Teşhis Bilgileri Aktarılamadı: 1");
    // Counted by the engine as the console and the check count them.
    EXPECT_EQ(window->engine().failure_boxes(), 13);
    ASSERT_EQ(window->engine().last_run_stats().size(), 5u);
    EXPECT_EQ(window->engine().last_run_stats()[1].failed, 12);
    Conn t(pharmacy.folder() + "ECZANE.FDB");
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNUYARI"), "0");
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNTESHIS"), std::to_string(kItems - 1));
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 2"), std::to_string(kItems));

    // The next run starts with boxes again.
    asks.clear();
    boxes.clear();
    on_ask = [](const Asked& asked) { return asked.fallback; };
    Click("Button1");
    EXPECT_EQ(boxes.size() + asks.size(), 14u);
    on_ask = nullptr;
    window->engine().Shutdown();
  }
}

TEST_F(WindowTest, ARunInOneTransactionSaysSoAndKeepsEveryOtherRowOfAFailedWrite) {
  OpenPharmacy();
  window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
  {
    Conn t(dir.folder() + "ECZANE.FDB");
    t.Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT NO_BAD CHECK (ACIKLAMA <> 'BAD')");
  }
  Click("Button1");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind("Ürün Ödeme Uyarı Bilgileri Aktarılamadı\n", 0), 0u) << boxes[0].text;
  EXPECT_EQ(seen[0].bar_text.rfind("Tek işlem – Aşama 2/4 – Ödeme Uyarıları: ", 0), 0u) << seen[0].bar_text;
  EXPECT_EQ(boxes[1].text, "İşlem Tamam\n\n1 kayıt yazılamadı:\nÜrün Ödeme Uyarı Bilgileri Aktarılamadı: 1");
  Conn t(dir.folder() + "ECZANE.FDB");
  EXPECT_EQ(t.Rows("SELECT SKOD FROM URUNUYARI ORDER BY SKOD"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "3");
}

// A stage of thousands of rows, whose rows the window shows and follows with
// its events at most every few tens of milliseconds after the first: a failed
// write's box still comes over its own row's status line, and a close asked
// for deep in the stage is answered there, over the status of a row of that
// moment, and stops the run.
TEST_F(WindowTest, InAStageOfThousandsOfRowsBoxesComeOverTheirRowAndACloseIsAnswered) {
  OpenPharmacy();
  window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
  // The close comes at row 1500 or later, answered at the window's next
  // events: on a loaded machine thousands of rows may pass by then in one
  // transaction, so the refused row lies far behind it.
  constexpr int kItems = 6000, kRefused = 5000;
  {
    Conn t(dir.folder() + "ECZANE.FDB");
    t.Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I < 1001 + " + std::to_string(kItems) +
           ") DO BEGIN INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (:I, 'URUN ' || :I, '868' || :I, "
           "''); I = I + 1; END END");
    t.Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT NO_REFUSED CHECK (ACIKLAMA <> 'REFUSED')");
  }
  Conn(dir.folder() + "DATA.FDB")
      .Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I < 1001 + " + std::to_string(kItems) +
            ") DO BEGIN INSERT INTO URUNUYARI VALUES ('868' || :I, IIF(:I = " + std::to_string(1000 + kRefused) +
            ", 'REFUSED', 'uyari ' || :I)); I = I + 1; END END");
  const std::string refused_row = "Stok :  " + std::to_string(1000 + kRefused) + "-URUN " +
                                  std::to_string(1000 + kRefused);

  // The whole run: the failed write's box over its row.
  Click("Button1");
  ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
  EXPECT_EQ(boxes[0].caption, "Dikkat");
  EXPECT_NE(boxes[0].text.find("NO_REFUSED"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(seen[0].status, refused_row);
  // The bar behind the box shows the rows its text names, though its value,
  // like the status line, waits for the window's events.
  const std::string stage_text = "Aşama 2/4 – Ödeme Uyarıları: ";
  const size_t at = seen[0].bar_text.find(stage_text);
  ASSERT_NE(at, std::string::npos) << seen[0].bar_text;
  EXPECT_EQ(seen[0].bar_value, std::stoi(seen[0].bar_text.substr(at + stage_text.size()))) << seen[0].bar_text;
  EXPECT_EQ(boxes[1].text.rfind("İşlem Tamam\n", 0), 0u) << boxes[1].text;

  // A close once the bar says the stage is past its 1500th row: answered at
  // the next events, over a row of that moment, before the refused row.
  boxes.clear();
  seen.clear();
  std::string status_at_ask;
  long bar_rows_at_close = -1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QString bar = Bar()->text();
    const QString stage = QStringLiteral("Aşama 2/4 – Ödeme Uyarıları: ");
    if (bar_rows_at_close >= 0 || !bar.contains(stage)) return;
    const long rows = bar.mid(bar.indexOf(stage) + stage.size()).section(QLatin1Char(' '), 0, 0).toLong();
    if (rows < 1500) return;
    bar_rows_at_close = rows;
    window->close();
  });
  on_ask = [&](const Asked&) {
    status_at_ask = Status()->text().toStdString();
    return 0;  // "Durdur"
  };
  watch.start(0);
  Click("Button1");
  watch.stop();
  ASSERT_GE(bar_rows_at_close, 1500) << "no events during the stage's rows";
  ASSERT_EQ(asks.size(), 1u);
  // The row under way when the question came: one the bar had reached, not
  // one long behind it, and before the refused row.
  const std::string prefix = "Stok :  ";
  ASSERT_EQ(status_at_ask.rfind(prefix, 0), 0u) << status_at_ask;
  const long shown = std::stol(status_at_ask.substr(prefix.size())) - 1000;
  EXPECT_GE(shown, bar_rows_at_close - 300) << status_at_ask;
  EXPECT_LT(shown, kRefused) << status_at_ask;
  ASSERT_EQ(boxes.size(), 1u) << boxes.front().text;
  EXPECT_EQ(boxes[0].text, "Aktarım durduruldu.\nAktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı.");
  EXPECT_FALSE(window->isVisible());
}

// An error that ends a run (here a DATA.FDB that is a copy of ECZANE.FDB) is
// reported once, in Turkish above the engine's own text: what it means, and
// what the pharmacy's data is in. Behind the box the window shows no run
// under way, and once the cause is mended the next run goes through.
TEST_F(WindowTest, AnErrorEndingARunSaysWhatTheDataIsInAndTheRunCanBeTriedAgain) {
  OpenPharmacy();
  namespace fs = std::filesystem;
  const fs::path source = dir.path() / "DATA.FDB", good = dir.path() / "DATA.good";
  fs::copy_file(source, good);
  fs::copy_file(dir.path() / "ECZANE.FDB", source, fs::copy_options::overwrite_existing);

  Click("Button1");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, BoxIcon::kCritical);
  EXPECT_EQ(boxes[0].caption, "Aktarim");
  const std::string head = "Aktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi.\n"
                           "DATA.FDB bir ödeme bilgileri veritabanı değil (beklenen tablo ya da sütun yok): "
                           "doğru DATA.FDB dosyasını programın klasörüne kopyalayınız.\n"
                           "\n"
                           "Dynamic SQL Error\n";
  EXPECT_EQ(boxes[0].text.substr(0, head.size()), head) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("RECETETIPI"), std::string::npos) << boxes[0].text;
  // While the box is up, and after it: no run under way.
  for (const Seen& look : {seen[0], Look()}) {
    EXPECT_EQ(look.status, "");
    EXPECT_TRUE(look.transfer_enabled);
    EXPECT_FALSE(look.bar_visible);
  }
  EXPECT_FALSE(window->engine().running());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Conn(dir.folder() + "ECZANE.FDB").Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP IS NOT NULL"), "0");

  // The open-database button still answers (at once).
  Click("Button4");
  EXPECT_EQ(boxes.size(), 1u);

  // Mended: the right DATA.FDB in its place (the file the run left attached
  // stays as it was until the next run lets it go).
  fs::rename(good, source);
  Click("Button1");
  ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
  EXPECT_EQ(boxes[1].text, "İşlem Tamam");
  EXPECT_EQ(Conn(dir.folder() + "ECZANE.FDB").Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP = 2"), "3");
}

// In one transaction: the run's connection is ended from outside (as a
// database administrator would) while a failed write's box is up; the report
// explains the broken connection and says that the one transaction was
// rolled back, and the database is as it was.
TEST_F(WindowTest, AnErrorEndingARunInOneTransactionSaysItWasRolledBack) {
  OpenPharmacy();
  window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
  const std::string target = dir.folder() + "ECZANE.FDB";
  Conn(target).Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT NO_BAD CHECK (ACIKLAMA <> 'BAD')");
  on_box = [&](const Box& box) {
    if (box.caption == "Dikkat") Conn(target).Exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  };
  Click("Button1");
  ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
  EXPECT_EQ(boxes[1].icon, BoxIcon::kCritical);
  const std::string head = "Aktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı.\n"
                           "Veritabanı bağlantısı koptu: ağ bağlantısını ve sunucuyu kontrol edip aktarımı yeniden "
                           "başlatınız.\n\n";
  EXPECT_EQ(boxes[1].text.substr(0, head.size()), head) << boxes[1].text;
  EXPECT_EQ(seen[1].status, "");
  EXPECT_TRUE(seen[1].transfer_enabled);
  EXPECT_TRUE(Transfer()->isEnabled());
  Conn t(target);
  EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOK WHERE RECTIP IS NOT NULL"), "0");
  EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNUYARI"), "0");
}

// Without a handler the boxes are real Qt boxes: modal, one OK button, the
// program's own without an icon, the error report with the error icon.
TEST_F(WindowTest, RealBoxesHaveOneOkButtonAndTheirIcon) {
  OpenPharmacy();
  app::MessageBoxes::SetHandler(nullptr);

  QMessageBox::Icon icon{};
  QString title, text;
  int buttons = -1;
  bool modal = false;
  auto answer_next_box = [&] {
    auto* timer = new QTimer(window.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      timer->stop();
      timer->deleteLater();
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      modal = box->isModal();
      box->button(QMessageBox::Ok)->click();
    });
    timer->start(10);
  };

  answer_next_box();
  window->ShowModalMessage("Satır bir\rSatır iki\r\nüç <b>&x", "Dikkat");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(title, "Dikkat");
  EXPECT_EQ(text, QString::fromUtf8("Satır bir\nSatır iki\nüç <b>&x"));
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(modal);

  // The top-level error report of an error escaping the run.
  {
    Conn s(dir.folder() + "DATA.FDB");
    s.Exec("DROP TABLE RECETETIPI");
  }
  answer_next_box();
  Click("Button1");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, "Aktarim");
  EXPECT_TRUE(text.contains("RECETETIPI")) << text.toStdString();
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(modal);
}

// Qt's own texts are Turkish like the program's: the folder dialog that the
// browse button opens, and the boxes' button.
TEST_F(WindowTest, QtsOwnTextsAreTurkish) {
  ASSERT_FALSE(app::InstallQtTranslation(*qApp).isEmpty()) << "qtbase_tr.qm not found (scripts/setup installs it)";
  window->SetFolderDialog(nullptr);  // the window's own dialog
  QStringList texts;
  QString look_in, accept, reject;
  auto* timer = new QTimer(window.get());
  QObject::connect(timer, &QTimer::timeout, [&, timer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    timer->stop();
    timer->deleteLater();
    look_in = dialog->labelText(QFileDialog::LookIn);
    accept = dialog->labelText(QFileDialog::Accept);
    reject = dialog->labelText(QFileDialog::Reject);
    for (auto* label : dialog->findChildren<QLabel*>())
      if (label->isVisible()) texts << label->text();
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->isVisible()) texts << button->text();
    dialog->reject();
  });
  timer->start(10);
  QTest::mouseClick(BrowseButton(), Qt::LeftButton);
  ASSERT_FALSE(look_in.isEmpty()) << "no folder dialog came up";
  EXPECT_EQ(look_in, QString::fromUtf8("Arama konumu:")) << look_in.toStdString();
  EXPECT_NE(accept.remove('&'), "Choose");
  EXPECT_EQ(reject.remove('&'), QString::fromUtf8("İptal"));
  for (const char* english : {"Look in:", "Directory:", "Choose", "&Choose", "Cancel", "&Cancel", "Folder:"})
    EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english << " in " << texts.join(" | ").toStdString();

  auto box = app::MessageBoxes::Build(window.get(), BoxIcon::kNone, "Uyarı", "İşlem Tamam");
  EXPECT_EQ(box->button(QMessageBox::Ok)->text().remove('&'), QString::fromUtf8("Tamam"));
}

// A Turkish desktop: the C library's locale as QApplication takes it from
// LANG=tr_TR.UTF-8, before the window loads the client, and the pharmacy in
// a folder with Turkish letters. The engine reads its own configuration and
// the file's name all the same; Qt's texts stay Turkish.
class TurkishDesktopTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    dir_prefix = "Eczane Şube Masaüstü ığüşöç-";
    ASSERT_NE(setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "no tr_TR.UTF-8 locale (scripts/setup makes it)";
  }
  static void TearDownTestSuite() { dir_prefix = "aktarim-test-"; }
};

TEST_F(TurkishDesktopTest, OpensAndRefreshesAPharmacyInAFolderWithTurkishLetters) {
  OpenPharmacy();
  Click("Button1");
  ASSERT_EQ(boxes.size(), 1u) << boxes.front().text;
  EXPECT_EQ(boxes[0].text, "İşlem Tamam");
  EXPECT_EQ(window->engine().last_run_end(), transfer::RunEnd::kCompleted);
  ASSERT_FALSE(app::InstallQtTranslation(*qApp).isEmpty());
  auto box = app::MessageBoxes::Build(window.get(), BoxIcon::kNone, "Uyarı", "İşlem Tamam");
  EXPECT_EQ(box->button(QMessageBox::Ok)->text().remove('&'), QString::fromUtf8("Tamam"));
}

// A box with a short text is still as wide as its caption needs in a window
// manager's title bar (the caption, its icon and buttons), however the box
// would size itself.
TEST(MessageBoxWidth, WideEnoughForTheCaption) {
  for (const char* caption : {"Uyarı", "Dikkat", "Aktarim", "Ssk Ürün Ödeme Bilgi Aktarımı Uzun Bir Başlık"}) {
    auto box = app::MessageBoxes::Build(nullptr, BoxIcon::kNone, caption, "Tamam");
    box->show();
    QApplication::processEvents();
    const int needed = app::MessageBoxes::CaptionWidth(QString::fromUtf8(caption));
    EXPECT_GE(needed, QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromUtf8(caption)) + 100);
    EXPECT_GE(box->width(), needed) << caption;
    box->hide();
  }
}

TEST(MessageBoxText, CarriageReturnsStartNewLines) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\r\r\nb\r", "a\n\nb\n"}, {"a\nb", "a\nb"}, {"İş\rTamam", "İş\nTamam"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::MessageBoxes::DisplayText(c.in).toStdString(), c.out) << c.in;
}

// The real program, started without a loadable client library, reports the
// library by name and ends without its window.
TEST(Program, EndsWithAnErrorNamingAMissingClientLibrary) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("AKTARIM_CLIENT_LIBRARY", "libnope.so.1");
  env.insert("AKTARIM_TEST_AUTO_ANSWER", "1");
  program.setProcessEnvironment(env);
  program.start(QString::fromStdString(platform::ExecutableFolder() + "Aktarim"), {});
  ASSERT_TRUE(program.waitForFinished(60000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1);
  const std::string err = program.readAllStandardError().toStdString();
  EXPECT_NE(err.find("[critical] Aktarim: "), std::string::npos) << err;
  EXPECT_NE(err.find("libnope.so.1"), std::string::npos) << err;
}

}  // namespace

int main(int argc, char** argv) {
  // Also when the tests are listed at build time, outside ctest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // As the program does.
  app::InstallQtTranslation(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
