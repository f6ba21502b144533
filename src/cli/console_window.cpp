#include "cli/console_window.h"

#include <algorithm>

#include "cli/summary.h"
#include "db/platform.h"
#include "db/text.h"
#include "eczlib/eczlib.h"
#include "transfer/texts.h"

namespace cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kNameWidth = 25;
constexpr int kBarWidth = 20;

size_t Characters(const std::string& utf8) { return fb::Utf8Length(utf8); }

// The first `n` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& utf8, size_t n) {
  size_t i = 0, seen = 0;
  for (; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (seen == n) break;
      ++seen;
    }
  }
  return utf8.substr(0, i);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ConsoleWindow::ConsoleWindow(std::string folder, std::FILE* out, std::FILE* err, bool terminal)
    : folder_(std::move(folder)), out_(out), err_(err), terminal_(terminal) {}

void ConsoleWindow::ThrowIfStopped() const {
  if (stop_ && stop_->load()) throw transfer::RunStopped();
}

void ConsoleWindow::ShowProgress(const std::string& text) {
  if (!text.empty()) ThrowIfStopped();
}

void ConsoleWindow::RunCompleted(const std::string&) { completed_ = true; }

void ConsoleWindow::ShowModalMessage(const std::string& text, const std::string& caption) {
  Box(text, caption, nullptr);
}

void ConsoleWindow::FailedWrite(const std::string& text, const transfer::Product& product) {
  Box(text, texts::kCaptionAttention, &product);
}

void ConsoleWindow::Refused(transfer::Refusal reason, const std::string& text, const std::string& caption) {
  std::string body = text;
  if (reason == transfer::Refusal::kNoSourceFile && !source_given_.empty())
    body = "Kaynak Veritabanı Dosyası Bulunamadı: " + source_given_;
  else if (reason == transfer::Refusal::kNoSourceFile)
    body += "\rAranan klasör: " + platform::ExecutableFolder() + "\rBaşka bir dosya --data DOSYA ile verilir.";
  else if (reason == transfer::Refusal::kNoConfigFile)
    body += "\rAranan klasör: " + folder_;
  Box(body, caption, nullptr);
}

void ConsoleWindow::CompletionBox(const std::string& text) {
  ++boxes_;
  // The completion box is the run's ending: shown last, after the summary and
  // whatever else the program has to say (TakeCompletion).
  completion_ = std::string(texts::kCaptionWarning) + ": " + text;
}

void ConsoleWindow::Box(const std::string& text, const std::string& caption, const transfer::Product* product) {
  // Once the operator asked to stop, a box is what the cancelled call left
  // behind (a write or the purge that "failed"), not news: the run stops
  // instead.
  ThrowIfStopped();
  ++boxes_;
  const Lock lock = Locked();
  // A box must not land in the middle of the progress line.
  ClearLine();
  std::string body = text;
  std::replace(body.begin(), body.end(), '\r', '\n');
  std::string shown = caption + ": " + body;
  // The box's text stays as the window shows it; the console adds which
  // product it was, as the window's status line shows behind the box.
  if (product && product->code != 0)
    shown += "\nÜrün: " + std::to_string(product->code) + "-" + product->name + ", barkod " + product->barcode;
  std::fprintf(err_, "%s\n", shown.c_str());
  std::fflush(err_);
  last_box_text_ = body;
  if (terminal_ && in_stage_) Redraw();
}

std::string ConsoleWindow::TakeCompletion() {
  std::string completion;
  completion.swap(completion_);
  return completion;
}

void ConsoleWindow::ShowStopping(const std::string& text) {
  const Lock lock(mutex_, std::chrono::seconds(1));
  if (!lock.owns_lock()) return;
  stopping_ = text;
  if (terminal_) {
    // Drawn here: the run's thread may be waiting for the database.
    const int columns = platform::TerminalColumns(out_);
    const std::string line = FitLine(text, "", "", "", "", columns > 0 ? static_cast<size_t>(columns) : 0);
    std::fprintf(out_, "\r%s\033[K", line.c_str());
    line_shown_ = true;
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void ConsoleWindow::FinishForExit() {
  const Lock lock(mutex_, std::chrono::seconds(1));
  if (!lock.owns_lock()) return;
  if (terminal_ && line_shown_) {
    std::fputc('\n', out_);
    line_shown_ = false;
  }
  std::fflush(out_);
}

bool ConsoleWindow::OutputFailed() const {
  const Lock lock = Locked();
  return std::ferror(out_) != 0;
}

double ConsoleWindow::StageSeconds() const {
  return std::chrono::duration<double>(Clock::now() - stage_start_).count();
}

std::string ConsoleWindow::Prefix() const {
  return "[" + std::to_string(stage_) + "/" + std::to_string(transfer::kStageCount) + "] " + name_;
}

void ConsoleWindow::RunPlanned(const std::vector<long>& stage_totals) {
  ThrowIfStopped();
  time_left_.Planned(stage_totals, one_transaction_, Clock::now());
  closing_seconds_ = -1;
}

std::string ConsoleWindow::TimeLeftText(const char* separator) const {
  const auto left = time_left_.Text(Clock::now());
  return left ? separator + std::string("kalan ") + *left : std::string();
}

void ConsoleWindow::StageStarted(const transfer::Stage& stage, long total) {
  ThrowIfStopped();
  FinishStage();
  const auto now = Clock::now();
  time_left_.StageStarted(stage, now);
  in_stage_ = true;
  stage_ = stage.number;
  name_ = stage.name;
  total_ = total;
  done_ = 0;
  tenths_ = 0;
  stage_start_ = now;
  const Lock lock = Locked();
  if (terminal_) {
    Redraw();
    return;
  }
  if (total_ >= 0)
    std::fprintf(out_, "%s: %ld satır\n", Prefix().c_str(), total_);
  else
    std::fprintf(out_, "%s: başladı\n", Prefix().c_str());
  std::fflush(out_);
}

void ConsoleWindow::StageAdvanced(long done) {
  ThrowIfStopped();
  done_ = done;
  time_left_.Advanced(done, Clock::now());
  const Lock lock = Locked();
  if (terminal_) {
    const auto now = Clock::now();
    if (now - last_draw_ >= kRedrawInterval || done_ == total_) Redraw();
    return;
  }
  if (total_ <= 0) return;
  const int tenths = static_cast<int>(std::min<long>(10, done_ * 10 / total_));
  if (tenths <= tenths_) return;
  tenths_ = tenths;
  std::fprintf(out_, "%s: %ld/%ld (%%%d) %.1f sn%s\n", Prefix().c_str(), done_, total_, tenths * 10, StageSeconds(),
               TimeLeftText(", ").c_str());
  std::fflush(out_);
}

void ConsoleWindow::RunClosing(bool committing) {
  // Asked to stop before the commit began: the run is rolled back instead.
  ThrowIfStopped();
  FinishStage();
  ShowClosing(committing);
}

void ConsoleWindow::ShowClosing(bool committing) {
  const Lock lock = Locked();
  closing_ = true;
  closing_committed_ = committing;
  commit_failed_ = CommitEnd::kNone;
  closing_start_ = Clock::now();
  time_left_.Closing(closing_start_);
  if (terminal_) {
    Redraw();
    return;
  }
  if (!stopping_.empty() && !committing)
    std::fprintf(out_, "Durduruluyor: tek işlem geri alınıyor…\n");
  else
    std::fprintf(out_, "Tek işlem: %s\n", committing ? "kaydediliyor…" : "geri alınıyor…");
  std::fflush(out_);
}

void ConsoleWindow::CommitFailed(bool rolled_back) {
  const Lock lock = Locked();
  if (closing_ && closing_committed_) commit_failed_ = rolled_back ? CommitEnd::kRolledBack : CommitEnd::kUnknown;
}

void ConsoleWindow::FinishClosing() {
  const Lock lock = Locked();
  if (!closing_) return;
  closing_ = false;
  closing_seconds_ = std::chrono::duration<double>(Clock::now() - closing_start_).count();
  if (terminal_) {
    Redraw();
    return;
  }
  const char* outcome = !closing_committed_                           ? "geri alındı"
                        : commit_failed_ == CommitEnd::kRolledBack ? "kaydedilemedi, geri alındı"
                        : commit_failed_ == CommitEnd::kUnknown    ? "kaydetmenin sonucu alınamadı"
                                                                   : "kaydedildi";
  std::fprintf(out_, "Tek işlem: %s, %.1f sn\n", outcome, closing_seconds_);
  std::fflush(out_);
}

void ConsoleWindow::RunEnded() { EndProgress(); }

void ConsoleWindow::EndProgress() {
  const Lock lock = Locked();
  FinishStage();
  FinishClosing();
  if (terminal_ && line_shown_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    line_shown_ = false;
  }
}

// A stage whose size was not known gets a closing line with its count; the
// terminal line shows the stage's last figures.
void ConsoleWindow::FinishStage() {
  const Lock lock = Locked();
  if (!in_stage_) return;
  in_stage_ = false;
  if (terminal_) {
    Redraw();
    return;
  }
  if (total_ < 0 && stopping_.empty()) {
    std::fprintf(out_, "%s: %ld satır, %.1f sn\n", Prefix().c_str(), done_, StageSeconds());
    std::fflush(out_);
  }
}

std::string ConsoleWindow::FitLine(const std::string& prefix, const std::string& bar, const std::string& counts,
                                   const std::string& seconds, const std::string& left, size_t columns) {
  const std::string padded = eczlib::PadRight(prefix, kNameWidth + 6);
  const std::string name = TrimRight(prefix);
  // The stage's number alone, "[2/4]", where the name does not fit.
  const std::string tag = name.size() > 5 && name[0] == '[' && name[4] == ']' ? name.substr(0, 5) : std::string();
  // The counts without the blanks that align them in a wide line.
  std::string tight = counts;
  tight.erase(std::unique(tight.begin(), tight.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
              tight.end());
  tight = TrimRight(tight);
  // A terminal starts a new line when the last column is written to: one
  // column stays free.
  const size_t room = columns > 0 ? columns - 1 : SIZE_MAX;
  // Whole parts are left out, the least telling first; a figure is never cut.
  for (const std::string& line :
       {padded + bar + counts + seconds + left, padded + counts + seconds + left, padded + counts + left,
        name + tight + left, name + tight, tag.empty() ? std::string() : tag + tight + left,
        tag.empty() ? std::string() : tag + tight, name, tag}) {
    const std::string trimmed = TrimRight(line);
    if (!trimmed.empty() && Characters(trimmed) <= room) return trimmed;
  }
  // Narrower than a stage's number: a text part cut (never a figure).
  return FirstCharacters(tag.empty() ? name : tag, room);
}

void ConsoleWindow::Redraw() {
  const Lock lock = Locked();
  char buf[128];
  std::string prefix, bar, counts, seconds;
  if (!stopping_.empty()) {
    // Stopping: no stage line any more, only what the program waits for,
    // and at last what came of it.
    if (closing_) {
      prefix = closing_committed_ ? stopping_ : "Durduruluyor: tek işlem geri alınıyor…";
      std::snprintf(buf, sizeof buf, " %6.1f sn",
                    std::chrono::duration<double>(Clock::now() - closing_start_).count());
      seconds = buf;
    } else if (closing_seconds_ >= 0) {
      prefix = std::string("Tek işlem: ") + (closing_committed_ ? "kaydedildi" : "geri alındı");
      std::snprintf(buf, sizeof buf, " %6.1f sn", closing_seconds_);
      seconds = buf;
    } else {
      prefix = stopping_;
    }
  } else if (closing_) {
    prefix = std::string("Tek işlem: ") + (closing_committed_ ? "kaydediliyor…" : "geri alınıyor…");
    std::snprintf(buf, sizeof buf, " %6.1f sn",
                  std::chrono::duration<double>(Clock::now() - closing_start_).count());
    seconds = buf;
  } else {
    prefix = Prefix();
    if (total_ > 0) {
      const long filled = std::min<long>(kBarWidth, done_ * kBarWidth / total_);
      bar = " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
      std::snprintf(buf, sizeof buf, " %7ld/%-7ld", done_, total_);
    } else {
      std::snprintf(buf, sizeof buf, " %7ld satır", done_);
    }
    counts = buf;
    std::snprintf(buf, sizeof buf, " %6.1f sn", StageSeconds());
    seconds = buf;
  }
  // Read at every redraw, so that a resized terminal is followed at once.
  const int columns = platform::TerminalColumns(out_);
  const std::string line = FitLine(prefix, bar, counts, seconds, stopping_.empty() ? TimeLeftText("  ") : "",
                                   columns > 0 ? static_cast<size_t>(columns) : 0);
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  line_shown_ = true;
  last_draw_ = Clock::now();
}

void ConsoleWindow::ClearLine() {
  const Lock lock = Locked();
  if (!terminal_ || !line_shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  line_shown_ = false;
}

}  // namespace cli
