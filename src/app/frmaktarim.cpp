#include "app/frmaktarim.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>

#include "app/messageboxes.h"
#include "db/platform.h"
#include "db/text.h"
#include "eczlib/eczlib.h"
#include "eczlib/settings.h"
#include "transfer/error_texts.h"
#include "transfer/texts.h"
#include "transfer/time_left.h"

namespace app {

// The run's progress below the transfer button. Its text names the stage and
// the rows walked; it is refreshed only when the shown percentage changes, so
// that a stage of many thousand rows costs about a hundred repaints, and the
// repaints happen in the event processing that the status line already does.
// The bar's value too: QProgressBar paints a new value at once, in the
// setValue call, so it is kept until the window shows its status (ShowValue).
class StageBar : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

  QString text() const override { return text_; }

  // Prefixed to the text while a run in one transaction is under way.
  void SetMode(const QString& mode) { mode_ = mode; }
  void Planned(const std::vector<long>& totals, bool one_transaction) {
    time_left_.Planned(totals, one_transaction, transfer::TimeLeft::Clock::now());
  }

  void Start(const transfer::Stage& stage, long total) {
    time_left_.StageStarted(stage, transfer::TimeLeft::Clock::now());
    closing_ = QString();
    stage_ = stage.number;
    name_ = QString::fromUtf8(stage.name);
    total_ = total;
    shown_ = -1;
    value_ = -1;
    if (total_ < 0) {
      setRange(0, 0);  // rows not known in advance: a busy bar
    } else {
      setRange(0, static_cast<int>(std::clamp<long>(total_, 1, INT_MAX)));
      setValue(0);
    }
    Refresh(0);
    show();
  }

  // The commit (or a check's rollback) that ends a run in one transaction.
  void Closing(const QString& what) {
    time_left_.Closing(transfer::TimeLeft::Clock::now());
    closing_ = what;
    setRange(0, 0);
    Refresh(0);
  }

  void Advance(long done) {
    time_left_.Advanced(done, transfer::TimeLeft::Clock::now());
    if (total_ < 0) {
      // No percentage to go by: the count is refreshed every hundred rows.
      if (done / 100 != shown_) {
        shown_ = done / 100;
        Refresh(done);
      }
      return;
    }
    const long percent = total_ > 0 ? std::min(done, total_) * 100 / total_ : 100;
    if (percent != shown_) {
      shown_ = percent;
      value_ = static_cast<int>(std::clamp<long>(done, 0, maximum()));
      Refresh(done);
    }
  }

  // The value kept by Advance, painted with the window's next painting.
  void ShowValue() {
    if (value_ >= 0 && value_ != value()) setValue(value_);
  }

 private:
  void Refresh(long done) {
    if (!closing_.isEmpty()) {
      text_ = mode_ + closing_;
    } else {
      text_ = mode_ + QStringLiteral("Aşama %1/%2 – %3: %4").arg(stage_).arg(transfer::kStageCount).arg(name_).arg(done);
      if (total_ >= 0) text_ += QStringLiteral(" / %1").arg(total_);
    }
    if (const auto left = time_left_.Text(transfer::TimeLeft::Clock::now()))
      text_ += QStringLiteral(" – kalan ") + QString::fromStdString(*left);
    update();
  }

  QString mode_;
  QString closing_;
  transfer::TimeLeft time_left_;
  int stage_ = 0;
  QString name_;
  long total_ = -1;
  long shown_ = -1;
  int value_ = -1;  // the value to show, -1: none kept
  QString text_;
};

}  // namespace app

namespace {

constexpr int kInitialWidth = 600;
constexpr int kInitialHeight = 360;

const char* const kCaption = "Ssk Ürün Ödeme Bilgi Aktarımı";
const char* const kNotice =
    "Eczane Programdaki Tüm Kullanıcılar Çıkarıldıktan \r\n"
    "Sonra Aktarım Başlatılmalıdır.\r\n"
    "Uzun Sürebilir, Aktarım Bitene Kadar Başka \r\n"
    "Bir İşlem Yapılmaması Önerilir.";
const char* const kFolderCaption = "Program Klasörü";
const char* const kOpenDatabase = "Database Aç";
const char* const kTransfer = "Ürün Ödeme Bilgilerini Aktar";
const char* const kFolderDialogCaption = "Program Klasörünü Seçiniz";
const char* const kFolderKeys =
    "Program klasörü yazılarak değiştirilemez: klasörü seçmek için Enter, F4 ya da Boşluk tuşuna basınız.";

// Closing the window during a run.
const char* const kStopQuestion = "Aktarım sürüyor. Durdurulsun mu?\r\r";
const char* const kStopOneTransaction =
    "Aktarım tek işlemle yapılıyor: durdurulursa hiçbir şey kaydedilmez, veritabanı olduğu gibi kalır.";
const char* const kStopBeforePurge =
    "Eski bilgiler henüz silinmedi: durdurulursa veritabanında hiçbir şey değişmez.";
const char* const kStopIncomplete =
    "Eski bilgiler silindi: durdurulursa ürün ödeme bilgileri, tam bir aktarım tamamlanana kadar eksik kalır.";
const char* const kStop = "Durdur";
const char* const kGoOn = "Devam Et";
const char* const kStopped = "Aktarım durduruldu.\r";

// A failure met again and again.
const char* const kFailureAgain =
    "\r\rBu hata bu aktarımda %1. kez oluştu. Aynı hatanın kutuları artık gösterilmeyebilir: yazılamayan "
    "kayıtlar yine sayılır ve işlem sonunda bildirilir.";
const char* const kShowFailureAgain = "Tamam";
const char* const kSilenceFailure = "Bu Hatayı Artık Gösterme";

// During a phase's rows the window processes its events, and paints, at most
// this often: each row's status text painted and followed by the event
// processing cost 0.1 to 0.5 ms, more than the console's whole work on most
// rows (docs/performance.md, "The window against the console"). A close, a
// key or a click is answered within this and a row.
constexpr std::chrono::milliseconds kBreatheEvery{40};
// A phase's first rows are each shown, followed by the events, as are the
// texts before a phase's first row (the run's start): about fifty paintings
// in a run, some 20 ms, and every row of a very small stage.
constexpr long kTextsEachShown = 10;

// What makes two failed writes the same failure: the failure text and the
// error, without what names the row (key values, numbers a trigger's message
// may carry).
std::string FailureKey(const std::string& text) {
  std::string key;
  bool in_number = false;
  size_t line_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') line_start = key.size() + 1;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (!in_number) key += '#';
      in_number = true;
      continue;
    }
    in_number = false;
    key += c;
    static const std::string kKeyValue = "Problematic key value is";
    if (key.size() - line_start == kKeyValue.size() && key.compare(line_start, kKeyValue.size(), kKeyValue) == 0) {
      // The rest of the line is the row's key.
      while (i + 1 < text.size() && text[i + 1] != '\r' && text[i + 1] != '\n') ++i;
    }
  }
  return key;
}

QFrame* Band(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setLineWidth(2);
  return frame;
}

void SetLook(QWidget* w, bool bold, double larger_by = 0, bool underline = false) {
  QFont f = w->font();
  f.setBold(bold);
  f.setUnderline(underline);
  if (larger_by > 0) {
    if (f.pointSizeF() > 0)
      f.setPointSizeF(f.pointSizeF() + larger_by);
    else
      f.setPixelSize(f.pixelSize() + static_cast<int>(larger_by * 4 / 3));
  }
  w->setFont(f);
}

void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(role, colour);
  w->setPalette(p);
}

std::optional<QString> SystemFolderDialog(QWidget* parent, const QString& start) {
  const QString chosen =
      QFileDialog::getExistingDirectory(parent, QString::fromUtf8(kFolderDialogCaption), start,
                                        QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace

TFrmAktarim::TFrmAktarim(QWidget* parent)
    : QWidget(parent),
      engine_(std::make_unique<transfer::Engine>(*this, eczlib::LoadSettings())),
      folder_dialog_(SystemFolderDialog) {
  setObjectName("FrmAktarim");
  BuildElements();
  FormCreate();
}

TFrmAktarim::~TFrmAktarim() = default;

void TFrmAktarim::SetFolderDialog(FolderDialog dialog) {
  folder_dialog_ = dialog ? std::move(dialog) : FolderDialog(SystemFolderDialog);
}

void TFrmAktarim::BuildElements() {
  setWindowTitle(QString::fromUtf8(kCaption));

  // Notice band.
  Panel4 = Band(this, "Panel4");
  Label3 = new QLabel(app::MessageBoxes::DisplayText(kNotice), Panel4);
  Label3->setObjectName("Label3");
  Label3->setTextFormat(Qt::PlainText);
  Label3->setAlignment(Qt::AlignCenter);
  SetLook(Label3, true, 4);
  SetColour(Label3, QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
  auto* notice = new QVBoxLayout(Panel4);
  notice->setContentsMargins(8, 8, 8, 8);
  notice->addWidget(Label3);

  // Folder band.
  Panel3 = Band(this, "Panel3");
  Label5 = new QLabel(QString::fromUtf8(kFolderCaption), Panel3);
  Label5->setObjectName("Label5");
  Label5->setTextFormat(Qt::PlainText);
  SetLook(Label5, true);
  LMDBrowseEdit = new QLineEdit(Panel3);
  LMDBrowseEdit->setObjectName("LMDBrowseEdit");
  LMDBrowseEdit->setReadOnly(true);
  SetLook(LMDBrowseEdit, true);
  SetColour(LMDBrowseEdit, QPalette::Text, QColor(0x00, 0x00, 0x80));
  LMDBrowseEdit->setToolTip(QString::fromUtf8(kFolderKeys));
  auto* browse = new QAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QString::fromUtf8(kFolderDialogCaption),
                             LMDBrowseEdit);
  browse->setObjectName("LMDBrowseEditButton");
  browse->setToolTip(QString::fromUtf8(kFolderDialogCaption));
  // A button of its own inside the chooser's right end, not one of the line
  // edit's action icons: those take no keyboard focus.
  LMDBrowseButton = new QToolButton(LMDBrowseEdit);
  LMDBrowseButton->setObjectName("LMDBrowseButton");
  LMDBrowseButton->setDefaultAction(browse);
  LMDBrowseButton->setFocusPolicy(Qt::StrongFocus);
  LMDBrowseButton->setCursor(Qt::ArrowCursor);
  LMDBrowseEdit->installEventFilter(this);
  LMDBrowseButton->installEventFilter(this);
  PlaceBrowseButton();
  Button4 = new QPushButton(QString::fromUtf8(kOpenDatabase), Panel3);
  Button4->setObjectName("Button4");
  SetLook(Button4, true, 0, true);
  Button4->setMinimumWidth(120);
  auto* folder = new QGridLayout(Panel3);
  folder->setContentsMargins(8, 8, 8, 8);
  folder->setHorizontalSpacing(8);
  folder->setVerticalSpacing(6);
  folder->addWidget(Label5, 0, 0);
  folder->addWidget(LMDBrowseEdit, 0, 1);
  folder->addWidget(Button4, 1, 1, Qt::AlignHCenter);
  folder->setColumnStretch(1, 1);

  // Action band.
  Panel2 = Band(this, "Panel2");
  Button1 = new QPushButton(QString::fromUtf8(kTransfer), Panel2);
  Button1->setObjectName("Button1");
  SetLook(Button1, true, 3);
  Button1->setMinimumSize(Button1->sizeHint() + QSize(40, 16));
  ProgressBar = new app::StageBar(Panel2);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setFixedWidth(kInitialWidth - 120);
  ProgressBar->setTextVisible(true);
  ProgressBar->setAlignment(Qt::AlignCenter);
  // The transfer button keeps its place whether or not the bar is shown.
  QSizePolicy keep = ProgressBar->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  ProgressBar->setSizePolicy(keep);
  ProgressBar->hide();
  auto* action = new QVBoxLayout(Panel2);
  action->setContentsMargins(8, 8, 8, 8);
  action->addStretch(1);
  action->addWidget(Button1, 0, Qt::AlignHCenter);
  action->addSpacing(10);
  action->addWidget(ProgressBar, 0, Qt::AlignHCenter);
  action->addStretch(1);

  // Status band: one line; a longer text is cut at the right edge.
  Panel1 = Band(this, "Panel1");
  LblPrg = new QLabel(Panel1);
  LblPrg->setObjectName("LblPrg");
  LblPrg->setTextFormat(Qt::PlainText);
  LblPrg->setWordWrap(false);
  LblPrg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetLook(LblPrg, true);
  SetColour(LblPrg, QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
  LblPrg->setFixedWidth(kInitialWidth - 16);
  LblPrg->setFixedHeight(LblPrg->fontMetrics().height());
  auto* status = new QHBoxLayout(Panel1);
  status->setContentsMargins(4, 2, 4, 2);
  status->addWidget(LblPrg);
  status->addStretch(1);

  for (QFrame* fixed : {Panel4, Panel3, Panel1})
    fixed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* bands = new QVBoxLayout(this);
  bands->setContentsMargins(0, 0, 0, 0);
  bands->setSpacing(0);
  bands->addWidget(Panel4);
  bands->addWidget(Panel3);
  bands->addWidget(Panel2, 1);
  bands->addWidget(Panel1);

  setTabOrder(LMDBrowseEdit, LMDBrowseButton);
  setTabOrder(LMDBrowseButton, Button4);
  setTabOrder(Button4, Button1);
  resize(QSize(kInitialWidth, kInitialHeight).expandedTo(minimumSizeHint()));

  connect(browse, &QAction::triggered, this, [this] { Guarded([this] { BrowseFolder(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] {
    Guarded([this] { Button4Click(); });
    ShowOpenDatabase();
  });
  connect(Button1, &QPushButton::clicked, this, [this] {
    // The program is ending: no run starts any more.
    if (end_requested_) return;
    close_requested_ = false;
    stop_requested_ = false;
    run_completed_ = false;
    run_under_way_ = true;
    failures_.clear();
    failure_totals_.clear();
    phase_texts_ = 0;
    SetRunning(true);
    Guarded([this] { Button1Click(); }, true);
    SetRunning(false);
    ProgressBar->hide();
    run_under_way_ = false;
    // A close asked for during the run (and a stop) takes effect now that it is over.
    if (close_requested_) {
      close_requested_ = false;
      close();
    }
  });
}

// ------------------------------------------------------------ handlers

void TFrmAktarim::FormCreate() {
  LMDBrowseEdit->setText(QString::fromStdString(eczlib::ProgramRootFolder(platform::ExecutableFolder())));
}

void TFrmAktarim::BrowseFolder() {
  LMDBrowseEdit->setFocus();
  if (std::optional<QString> chosen = folder_dialog_(this, LMDBrowseEdit->text())) {
    // The folder's own path: no separator at its end, except for a root.
    LMDBrowseEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(*chosen)));
  }
  LMDBrowseEditBrowse();
}

void TFrmAktarim::LMDBrowseEditBrowse() {
  LMDBrowseEdit->setText(QString::fromStdString(eczlib::AddTrailingBackslash(LMDBrowseEdit->text().toStdString())));
}

void TFrmAktarim::Button4Click() { engine_->OpenTargetDatabase(); }

void TFrmAktarim::Button1Click() { engine_->RunTransfer(); }

void TFrmAktarim::SetRunning(bool running) {
  // The folder chooser's dialog would hold the run up for as long as it stays
  // open, and the run's database stays whatever folder it names; "Database
  // Aç" would do nothing.
  LMDBrowseEdit->setEnabled(!running);
  Button4->setEnabled(!running);
}

void TFrmAktarim::Guarded(const std::function<void()>& handler, bool run) {
  try {
    handler();
  } catch (const transfer::RunStopped&) {
    Stopped();
  } catch (const std::exception& e) {
    // The program's end cancelled the call under way, which failed: a stop.
    if (run && end_requested_ && !run_completed_) {
      Stopped();
      return;
    }
    std::string state;
    if (run) {
      // The run is over: the window says so before the report, and the
      // operator can start another once the cause is mended (every run
      // begins anew from the purge).
      state = engine_->UnfinishedRunState();
      ProgressBar->hide();
      ClearStatus();
      Button1->setEnabled(true);
      SetRunning(false);
    }
    app::MessageBoxes::Show(this, app::BoxIcon::kCritical, eczlib::ApplicationTitle(),
                            transfer::ErrorReportText(e, state));
  }
}

void TFrmAktarim::Stopped() {
  // As a console's Ctrl+C: what the target transaction held since its last
  // commit is gone (in one transaction the whole run; otherwise at most the
  // row under way): the run's end rolled it back.
  ProgressBar->hide();
  ClearStatus();
  Button1->setEnabled(true);
  SetRunning(false);
  app::MessageBoxes::Show(this, app::BoxIcon::kNone, texts::kCaptionWarning,
                          std::string(kStopped) + engine_->UnfinishedRunState());
}

void TFrmAktarim::ShowOpenDatabase() {
  QString caption = QString::fromUtf8(kCaption);
  if (engine_->target().Connected())
    caption += QStringLiteral(" - Database : ") + QString::fromStdString(engine_->target().name());
  setWindowTitle(caption);
}

void TFrmAktarim::closeEvent(QCloseEvent* event) {
  if (!engine_->running()) {
    event->accept();
    return;
  }
  // The run is stopped where it lets the window breathe, between rows; a
  // database call, a commit among them, has answered by then, so a close
  // during the closing commit of one transaction waits for the commit's
  // answer. The window closes once the run has ended and said how.
  event->ignore();
  if (end_requested_) {
    EndSession();
    return;
  }
  if (close_requested_) return;
  // Completed (committed, in one transaction): only the completion box is
  // left to show.
  if (engine_->last_run_end() == transfer::RunEnd::kCompleted) {
    close_requested_ = true;
    return;
  }
  if (AskToStop()) close_requested_ = stop_requested_ = true;
}

bool TFrmAktarim::AskToStop() {
  std::string question = kStopQuestion;
  if (engine_->OneTransaction())
    question += kStopOneTransaction;
  else if (engine_->target_state() == transfer::TargetState::kUnchanged)
    question += kStopBeforePurge;
  else
    question += kStopIncomplete;
  return app::MessageBoxes::Ask(this, texts::kCaptionAttention, question, {kStop, kGoOn}, 1) == 0;
}

// Thrown out of the run's calls once the operator chose to stop the run: the
// run ends as it does at any error that escapes it.
void TFrmAktarim::StopIfAsked() const {
  if (stop_requested_) throw transfer::RunStopped();
}

namespace {

int InterruptedStatus(int reason) { return reason == static_cast<int>(platform::Interrupt::kCtrlC) ? 130 : 2; }

}  // namespace

void TFrmAktarim::RequestEnd(platform::Interrupt what) {
  end_reason_ = static_cast<int>(what);
  const bool during_run = run_under_way_.load();
  end_during_run_ = during_run;
  end_requested_ = true;
  if (during_run && !run_completed_) {
    // Stopped at its next callback; a database call that could go on long
    // (a lookup, a write a trigger holds up) ends now, failing.
    stop_requested_ = true;
    engine_->CancelCalls();
  }
  QMetaObject::invokeMethod(this, [this] { EndSession(); }, Qt::QueuedConnection);
}

void TFrmAktarim::EndSession() {
  if (ending_) return;
  ending_ = true;
  // A run under way stops (RequestEnd) or has ended, its last box closing
  // now; the window closes once its handler returns. The run's ending line
  // goes to standard error with its box.
  if (run_under_way_) {
    close_requested_ = true;
    return;
  }
  close();
}

std::string TFrmAktarim::EndingAtOnce(int& status) const {
  status = 0;
  if (!run_under_way_ || run_completed_) return {};
  const char* state = texts::kStateUnknown;
  switch (engine_->target_state()) {
    case transfer::TargetState::kUnchanged:
      state = engine_->OneTransaction() ? texts::kStateNotCommitted : texts::kStateNothingChanged;
      break;
    case transfer::TargetState::kPartial:
      state = texts::kStateIncomplete;
      break;
    case transfer::TargetState::kCommitted:
      return std::string(texts::kCaptionWarning) + ": " + texts::kStateCompletedAfterStop;
    case transfer::TargetState::kPurgeCommitting:
    case transfer::TargetState::kCommitting:
    case transfer::TargetState::kUnknown:
      break;
  }
  status = InterruptedStatus(end_reason_);
  return std::string(texts::kCaptionWarning) + ": " + app::MessageBoxes::DisplayText(kStopped).toStdString() + state;
}

int TFrmAktarim::EndStatus() const {
  if (!end_requested_) return -1;
  if (!end_during_run_ || engine_->last_run_end() == transfer::RunEnd::kCompleted) return 0;
  return InterruptedStatus(end_reason_);
}

bool TFrmAktarim::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LMDBrowseEdit && event->type() == QEvent::Resize) PlaceBrowseButton();
  if (event->type() == QEvent::KeyPress && (watched == LMDBrowseEdit || watched == LMDBrowseButton)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    const bool opens = (mods == Qt::NoModifier && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space ||
                                                   k == Qt::Key_F4)) ||
                       (mods == Qt::AltModifier && k == Qt::Key_Down);
    if (opens) {
      if (LMDBrowseEdit->isEnabled()) LMDBrowseButton->defaultAction()->trigger();
      return true;
    }
    // Typed into the chooser, which takes no typing: say how it is changed.
    const QString typed = key->text();
    if (watched == LMDBrowseEdit && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
        (k == Qt::Key_Backspace || k == Qt::Key_Delete || (!typed.isEmpty() && typed.at(0).isPrint()))) {
      QApplication::beep();
      QToolTip::showText(LMDBrowseEdit->mapToGlobal(QPoint(0, LMDBrowseEdit->height())),
                         QString::fromUtf8(kFolderKeys), LMDBrowseEdit);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmAktarim::PlaceBrowseButton() {
  const int frame = LMDBrowseEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, LMDBrowseEdit);
  const int side = std::max(LMDBrowseEdit->height() - 2 * frame, 8);
  LMDBrowseButton->setGeometry(LMDBrowseEdit->width() - frame - side, frame, side, side);
  LMDBrowseEdit->setTextMargins(0, 0, side, 0);
}

// ------------------------------------------------------------ transfer::Window

void TFrmAktarim::ShowModalMessage(const std::string& text, const std::string& caption) {
  StoppableBox([&] { app::MessageBoxes::Show(this, app::BoxIcon::kNone, caption, text); });
}

void TFrmAktarim::StoppableBox(const std::function<void()>& show) {
  // Once a stop is asked for, a run's box is what the cancelled call left
  // behind (a write or the purge that "failed"), not news: the run stops
  // instead, as it does when the end of the program closes a box.
  const bool stoppable = engine_->running();
  // The box comes over the status line of its row.
  ShowStatusText();
  if (stoppable) StopIfAsked();
  show();
  if (stoppable) StopIfAsked();
}

void TFrmAktarim::FailedWrite(const std::string& text, const transfer::Product& product) {
  (void)product;  // the status line names it already
  StoppableBox([&] { ShowFailedWrite(text, texts::kCaptionAttention); });
}

void TFrmAktarim::Refused(transfer::Refusal reason, const std::string& text, const std::string& caption) {
  std::string shown = text;
  // Under the box's own words, where the program looked (as the console says).
  if (reason == transfer::Refusal::kNoSourceFile) {
    QString folder =
        QDir::toNativeSeparators(QFileInfo(QString::fromStdString(engine_->source_path())).absolutePath());
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
    shown += "\rAranan klasör: " + folder.toStdString();
  }
  StoppableBox([&] { app::MessageBoxes::Show(this, app::BoxIcon::kNone, caption, shown); });
}

void TFrmAktarim::CompletionBox(const std::string& text) {
  // The run has completed: nothing stops it any more.
  ShowStatusText();
  std::string shown = text;
  if (engine_->failure_boxes() > 0) shown += FailureSummary();
  app::MessageBoxes::Show(this, app::BoxIcon::kNone, texts::kCaptionWarning, shown);
}

void TFrmAktarim::ShowFailedWrite(const std::string& text, const std::string& caption) {
  const std::string failure_text = text.substr(0, text.find('\r'));
  auto total = std::find_if(failure_totals_.begin(), failure_totals_.end(),
                            [&](const FailureTotal& t) { return t.text == failure_text; });
  if (total == failure_totals_.end()) total = failure_totals_.insert(failure_totals_.end(), {failure_text, 0, 0});
  ++total->count;
  Failure& failure = failures_[FailureKey(text)];
  ++failure.count;
  if (failure.silenced) {
    ++total->unshown;
    return;
  }
  if (failure.count < kFailureOfferedFrom) {
    app::MessageBoxes::Show(this, app::BoxIcon::kNone, caption, text);
    return;
  }
  const std::string offer = text + QString::fromUtf8(kFailureAgain).arg(failure.count).toStdString();
  if (app::MessageBoxes::Ask(this, caption, offer, {kShowFailureAgain, kSilenceFailure}, 0) == 1)
    failure.silenced = true;
}

std::string TFrmAktarim::FailureSummary() const {
  std::string summary = "\r\r" + std::to_string(engine_->failure_boxes()) + " kayıt yazılamadı:";
  for (const FailureTotal& t : failure_totals_) {
    summary += "\r" + t.text + ": " + std::to_string(t.count);
    if (t.unshown > 0) summary += " (" + std::to_string(t.unshown) + " tanesi gösterilmeden sayıldı)";
  }
  return summary;
}

void TFrmAktarim::SetStatus(const std::string& text, bool now) {
  status_ = text;
  status_shown_ = false;
  ++phase_texts_;
  if (now || BreatheDue(std::chrono::steady_clock::now())) Breathe();
}

bool TFrmAktarim::BreatheDue(std::chrono::steady_clock::time_point now) const {
  return phase_texts_ <= kTextsEachShown || now - breathed_ >= kBreatheEvery;
}

void TFrmAktarim::Breathe() {
  ShowStatusText();
  QCoreApplication::processEvents();
  breathed_ = std::chrono::steady_clock::now();
}

void TFrmAktarim::ShowStatusText() {
  ProgressBar->ShowValue();
  if (status_shown_) return;
  status_shown_ = true;
  LblPrg->setText(QString::fromStdString(status_));
}

void TFrmAktarim::ClearStatus() {
  status_.clear();
  status_shown_ = true;
  LblPrg->clear();
}

void TFrmAktarim::ShowProgress(const std::string& text) {
  // The empty text ends a run: shown at once.
  SetStatus(text, text.empty());
  // Clearing the status line is no point to stop at (the run's end).
  if (!text.empty()) StopIfAsked();
}

void TFrmAktarim::RunCompleted(const std::string& status) {
  // Before the events are processed: an end asked for from now on stops nothing.
  run_completed_ = true;
  SetStatus(status, true);
}

void TFrmAktarim::Preparing() {
  Breathe();
  StopIfAsked();
}

void TFrmAktarim::SetTransferEnabled(bool enabled) { Button1->setEnabled(enabled); }

std::string TFrmAktarim::FolderText() { return LMDBrowseEdit->text().toStdString(); }

void TFrmAktarim::FocusFolder() { LMDBrowseEdit->setFocus(); }

void TFrmAktarim::RunPlanned(const std::vector<long>& stage_totals) {
  ProgressBar->SetMode(engine_->OneTransaction() ? QStringLiteral("Tek işlem – ") : QString());
  ProgressBar->Planned(stage_totals, engine_->OneTransaction());
}

void TFrmAktarim::RunClosing(bool committing) {
  ProgressBar->Closing(committing ? QStringLiteral("kaydediliyor…") : QStringLiteral("geri alınıyor…"));
  // The last row's status and the commit's bar stay up while it runs.
  Breathe();
  // Stopped before the commit begins: the one transaction is rolled back.
  StopIfAsked();
}

void TFrmAktarim::StageStarted(const transfer::Stage& stage, long total) {
  phase_texts_ = 0;
  ProgressBar->Start(stage, total);
}

void TFrmAktarim::StageAdvanced(long done) { ProgressBar->Advance(done); }

void TFrmAktarim::RunEnded() { ProgressBar->hide(); }
