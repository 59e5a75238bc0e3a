// SpellCheck::NaverSpeller: the online speller of the Naver portal as a job's
// speller. One instance serves one job, on the job's thread, over one kept
// connection (speller_http.h).
#pragma once

#include <memory>
#include <string>

#include "spellcheck/speller.h"

namespace SpellCheck {

class HttpSession;

class NaverSpeller : public Speller {
 public:
  explicit NaverSpeller(std::string passportKey);
  ~NaverSpeller() override;

  // One speller request (GetSpellCheck), its callback wrapper taken off and
  // its envelope read.
  Result<SpellCheckMsg> Check(const std::string& batchText) override;
  bool Paced() const override { return true; }
  void Interrupt() override;

 private:
  std::string passportKey_;
  std::unique_ptr<HttpSession> session_;
};

}  // namespace SpellCheck
