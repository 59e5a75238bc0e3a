// The offline check of a 5,000-caption SubRip file, whole, as an upload runs
// it: decoding, reading and batching the captions, then the spell-check job
// with the offline speller (loading the Korean dictionary, every batch, the
// rows paired, the result file written). The job runs on the benchmark's
// thread instead of a thread of its own. Target: under 10 s on the project's
// 2-core machine.
//
// The captions are drama dialogue made from a fixed vocabulary by a seeded
// generator: common words with their particles and verb endings, names the
// dictionary does not know (each name with each particle is a word of its
// own), the usual misspellings, and one caption in 40 with a typing slip that
// makes a word seen nowhere else. Counters: captions, batches, result rows, and
// words marked in the result.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/work_formats.h"
#include "host/file_util.h"
#include "spellcheck/hunspell_speller.h"
#include "spellcheck/spell_check.h"

namespace {

const char* const kNouns[] = {
    "사람",   "친구", "엄마", "아빠", "선생님", "학교",   "회사",   "집",     "밥",   "물",
    "시간",   "오늘", "내일", "어제", "돈",     "일",     "문제",   "이야기", "사랑", "마음",
    "생각",   "길",   "차",   "전화", "문",     "방",     "얼굴",   "눈",     "손",   "말",
    "노래",   "영화", "책",   "음식", "커피",   "날씨",   "하늘",   "바다",   "산",   "도시",
    "병원",   "경찰", "의사", "형",   "누나",   "언니",   "동생",   "아이",   "남자", "여자",
    "사장님", "가족", "결혼", "약속", "비밀",   "사건",   "범인",   "증거",   "기억", "꿈",
    "세상",   "인생", "행복", "자리", "이름",   "소리",   "편지",   "사진",   "가방", "옷",
    "신발",   "술",   "밤",   "아침", "저녁",   "주말",   "생일",   "선물",   "회의", "계획",
    "사무실", "고향", "여행", "기차", "버스",   "비행기", "공항",   "카페",   "식당", "시장",
    "은행",   "경험", "이유", "방법", "대답",   "질문",   "실수",   "사과",   "용서", "부탁",
    "도움",   "걱정", "희망", "미래", "과거",   "진실",   "거짓말", "운명",   "기회", "선택",
    "마지막", "처음", "하루", "동네", "나라",   "회장님",
};
// Names the dictionary does not know: each with each particle is a new word.
const char* const kNames[] = {"민수", "지영", "서연", "준호", "하은", "도윤", "태식", "경란"};
// (after a final consonant, after a vowel)
const char* const kParticles[][2] = {
    {"이", "가"},     {"은", "는"},     {"을", "를"},     {"과", "와"},     {"으로", "로"},
    {"에", "에"},     {"에서", "에서"}, {"도", "도"},     {"만", "만"},     {"의", "의"},
    {"한테", "한테"}, {"까지", "까지"}, {"부터", "부터"}, {"처럼", "처럼"}, {"이랑", "랑"},
};
const char* const kPredicates[] = {
    "했어",       "했어요",   "했다",       "한다",     "할게",     "할게요", "하자",
    "해요",       "합니다",   "했습니다",   "갔어",     "가요",     "가자",   "갈게",
    "왔어",       "와요",     "올게",       "먹었어",   "먹어요",   "먹자",   "봤어",
    "봐요",       "볼게",     "좋아",       "좋아요",   "좋네요",   "싫어",   "싫어요",
    "몰라",       "몰라요",   "알아",       "알아요",   "알겠어요", "괜찮아", "괜찮아요",
    "미안해",     "미안해요", "고마워",     "고마워요", "사랑해",   "기다려", "기다릴게",
    "말해",       "들었어",   "들었어요",   "만났어",   "만나요",   "만나자", "있어",
    "있어요",     "있었어",   "없어",       "없어요",   "없었어",   "됐어",   "된다",
    "아니야",     "아니에요", "맞아",       "맞아요",   "그래",     "그래요", "그랬어",
    "찾았어",     "찾아요",   "잃어버렸어", "돌아왔어", "돌아갈게", "죽었어", "살았어",
    "울었어",     "웃었어",   "떠났어",     "끝났어",   "시작했어", "믿어",   "믿어요",
    "믿었어",     "생각해",   "생각했어",   "기억해",   "기억나",   "잊었어", "도와줘",
    "도와주세요", "바빠",     "바빠요",     "아파",     "아파요",   "배고파", "졸려",
    "무서워",     "예뻐",     "멋있어",     "이상해",   "재미있어", "어려워", "쉬워",
    "필요해",     "중요해",   "위험해",     "조심해",   "일어나",   "앉아",
};
const char* const kAdverbs[] = {
    "정말",   "진짜",   "너무",   "아주",   "다시",   "빨리",   "천천히",   "지금",
    "이제",   "벌써",   "아직",   "같이",   "혼자",   "항상",   "가끔",     "절대",
    "제발",   "그냥",   "좀",     "많이",   "조금",   "잘",     "왜",       "언제",
    "어떻게", "그래서", "그런데", "하지만", "그리고", "오늘도", "이번에는",
};
const char* const kOpeners[] = {
    "네",   "아니",   "응", "어", "아",   "야",   "저기", "여보세요", "잠깐만", "잠깐만요", "그럼",
    "글쎄", "맙소사", "나", "너", "우리", "제가", "내가", "네가",     "당신",   "여기",     "거기"};
const char* const kMisspellings[] = {
    "됬어",     "됬다",     "됬어요",   "할께요",     "몇일",   "금새",     "설겆이",
    "오랫만에", "희안하네", "왠일이야", "어의없다",   "안되요", "웬지",     "어떻해",
    "가르켜",   "몇일이나", "됬잖아",   "연락할께요", "갈께요", "어떻하지",
};
const char* const kEnds[] = {".", "?", "!", "...", "", ".", "?", ""};

// Park–Miller, seeded: the same file every run.
struct Rng {
  uint64_t s = 20261215;
  uint32_t next(uint32_t n) {
    s = s * 16807 % 2147483647;
    return static_cast<uint32_t>(s % n);
  }
};

template <typename T, size_t N>
const T& pick(Rng& r, const T (&a)[N]) {
  return a[r.next(N)];
}

// The final consonant of the last syllable: 0 none, 8 ㄹ, others.
uint32_t finalConsonant(const std::string& word) {
  // The last three bytes are a Hangul syllable in every word above.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(word.data() + word.size() - 3);
  const uint32_t cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
  return (cp - 0xAC00) % 28;
}

std::string withParticle(Rng& r, const std::string& noun) {
  const auto& p = pick(r, kParticles);
  const uint32_t final = finalConsonant(noun);
  if (final == 8 && std::string(p[0]) == "으로") return noun + "로";  // 길로, not 길으로
  return noun + p[final != 0 ? 0 : 1];
}

// A typing slip: one syllable of the word doubled.
std::string slip(Rng& r, const std::string& word) {
  const size_t syllables = word.size() / 3;
  const size_t at = r.next(static_cast<uint32_t>(syllables)) * 3;
  return word.substr(0, at + 3) + word.substr(at);
}

std::string caption(Rng& r, int i) {
  std::string c;
  if (r.next(3) == 0) c += std::string(pick(r, kOpeners)) + ", ";
  const int words = 1 + static_cast<int>(r.next(3));
  for (int w = 0; w < words; ++w) {
    std::string noun = r.next(6) == 0 ? pick(r, kNames) : pick(r, kNouns);
    c += withParticle(r, noun) + " ";
    if (r.next(2) == 0) c += std::string(pick(r, kAdverbs)) + " ";
  }
  std::string last = r.next(12) == 0 ? pick(r, kMisspellings) : pick(r, kPredicates);
  if (i % 40 == 7) last = slip(r, last);
  c += last + pick(r, kEnds);
  if (r.next(4) == 0) {  // a second line
    c += "↵" + withParticle(r, pick(r, kNouns)) + " " + pick(r, kPredicates) + pick(r, kEnds);
  }
  return c;
}

std::vector<std::string> makeCaptions(int n) {
  Rng r;
  std::vector<std::string> captions;
  captions.reserve(n);
  for (int i = 0; i < n; ++i) captions.push_back(caption(r, i));
  return captions;
}

std::string time(int ms) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

// Captions with more than one line are written on as many lines.
std::string makeSrt(const std::vector<std::string>& captions) {
  std::string s;
  int i = 0;
  for (const std::string& c : captions) {
    s += std::to_string(i + 1) + "\r\n" + time(i * 2000) + " --> " + time(i * 2000 + 1500) + "\r\n";
    for (size_t from = 0;;) {
      const size_t at = c.find("↵", from);
      s += c.substr(from, at == std::string::npos ? std::string::npos : at - from) + "\r\n";
      if (at == std::string::npos) break;
      from = at + std::string("↵").size();
    }
    s += "\r\n";
    ++i;
  }
  return s;
}

void BM_OfflineCheck5000Captions(benchmark::State& state) {
  const std::string srt = makeSrt(makeCaptions(5000));
  char folder[] = "/tmp/zarvo-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  fileUtil::SetWorkPath(folder);
  const std::string resultPath = std::string(folder) + "/bench.srt.tmp";

  int64_t captions = 0, batches = 0;
  size_t rows = 0, marked = 0;
  formats::SetJobStarter([&](SpellCheck::BatchMap b, std::string name, SpellCheck::JobSetup setup,
                             ProgressCallback progress) {
    batches = static_cast<int64_t>(b.size());
    SpellCheck::SpellCheckProc(std::move(b), std::move(name), std::move(setup),
                               std::move(progress));
  });
  for (auto _ : state) {
    auto text = ConveCharset::GetUTF8buffer(srt);
    captions = SrtParser::SrtSUBProc(*text, "bench.srt", SpellCheck::OfflineJobSetup(),
                                     [](int64_t, int64_t, const std::string&) {});
  }
  formats::SetJobStarter(nullptr);

  // The result file: one row per caption, the marks counted.
  std::ifstream in(resultPath, std::ios::binary);
  std::stringstream result;
  result << in.rdbuf();
  const std::string content = result.str();
  for (size_t at = 0; (at = content.find("origin_html", at)) != std::string::npos; ++at) ++rows;
  for (size_t at = 0; (at = content.find("red_text", at)) != std::string::npos; ++at) ++marked;
  if (rows != static_cast<size_t>(captions))
    state.SkipWithError(("result: " + content.substr(0, 80)).c_str());
  std::filesystem::remove_all(folder);

  state.counters["captions"] = static_cast<double>(captions);
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["marked"] = static_cast<double>(marked);
  state.counters["srt_bytes"] = static_cast<double>(srt.size());
}
BENCHMARK(BM_OfflineCheck5000Captions)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
