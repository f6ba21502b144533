#include "console_window.h"

#include <algorithm>

#include "eczlib.h"
#include "summary.h"

namespace cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kNameWidth = 25;
constexpr int kBarWidth = 20;

}  // namespace

ConsoleWindow::ConsoleWindow(std::string folder, std::FILE* out, std::FILE* err, bool terminal)
    : folder_(std::move(folder)), out_(out), err_(err), terminal_(terminal) {}

void ConsoleWindow::ShowModalMessage(const std::string& text, const std::string& caption) {
  ++boxes_;
  // A box must not land in the middle of the progress line.
  ClearLine();
  std::string body = text;
  std::replace(body.begin(), body.end(), '\r', '\n');
  std::fprintf(err_, "%s: %s\n", caption.c_str(), body.c_str());
  std::fflush(err_);
  if (terminal_ && in_stage_) Redraw();
}

double ConsoleWindow::StageSeconds() const {
  return std::chrono::duration<double>(Clock::now() - stage_start_).count();
}

std::string ConsoleWindow::Prefix() const { return "[" + std::to_string(stage_) + "/4] " + name_; }

void ConsoleWindow::RunPlanned(const std::vector<long>& stage_totals) {
  time_left_.Planned(stage_totals, Clock::now());
}

std::string ConsoleWindow::TimeLeftText(const char* separator) const {
  const auto left = time_left_.Seconds(Clock::now());
  return left ? separator + std::string("kalan ~") + transfer::FormatDuration(*left) : std::string();
}

void ConsoleWindow::StageStarted(int stage, const std::string& name, long total) {
  FinishStage();
  time_left_.StageStarted(stage);
  in_stage_ = true;
  stage_ = stage;
  name_ = name;
  total_ = total;
  done_ = 0;
  tenths_ = 0;
  stage_start_ = Clock::now();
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
  done_ = done;
  time_left_.Advanced(done);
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

void ConsoleWindow::RunEnded() { EndProgress(); }

void ConsoleWindow::EndProgress() {
  FinishStage();
  if (terminal_ && line_shown_) {
    std::fputc('\n', out_);
    std::fflush(out_);
    line_shown_ = false;
  }
}

// A stage whose size was not known gets a closing line with its count; the
// terminal line shows the stage's last figures.
void ConsoleWindow::FinishStage() {
  if (!in_stage_) return;
  in_stage_ = false;
  if (terminal_) {
    Redraw();
    return;
  }
  if (total_ < 0) {
    std::fprintf(out_, "%s: %ld satır, %.1f sn\n", Prefix().c_str(), done_, StageSeconds());
    std::fflush(out_);
  }
}

void ConsoleWindow::Redraw() {
  std::string line = eczlib::PadRight(Prefix(), kNameWidth + 6) + " ";
  char buf[128];
  if (total_ > 0) {
    const long filled = std::min<long>(kBarWidth, done_ * kBarWidth / total_);
    line += "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
    std::snprintf(buf, sizeof buf, " %7ld/%-7ld", done_, total_);
  } else {
    std::snprintf(buf, sizeof buf, " %7ld satır", done_);
  }
  line += buf;
  std::snprintf(buf, sizeof buf, " %6.1f sn", StageSeconds());
  line += buf;
  line += TimeLeftText("  ");
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
  line_shown_ = true;
  last_draw_ = Clock::now();
}

void ConsoleWindow::ClearLine() {
  if (!terminal_ || !line_shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  line_shown_ = false;
}

}  // namespace cli
