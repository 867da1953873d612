// The four courses the essay coach knows, with their assessment objectives.
#include <array>
#include <utility>

#include "coach/coach.hpp"

namespace orvane {

namespace {

const std::array<std::pair<std::string_view, CoachBoard>, 4>& boards() {
  static const std::array<std::pair<std::string_view, CoachBoard>, 4> table = {{
      {"bus",
       {"AQA GCSE Business (8132)",
        {{"AO1", "Knowledge",
          "Shows accurate knowledge and understanding of business concepts, terms and issues, defined precisely."},
         {"AO2", "Application",
          "Applies that knowledge to the business in the case study or question, using its details and figures rather "
          "than a general answer."},
         {"AO3a", "Analysis",
          "Analyses the issue with developed chains of reasoning that show causes and consequences for the business."},
         {"AO3b", "Evaluation",
          "Evaluates by weighing the options or factors against each other and reaching a justified judgement or "
          "recommendation for this business."}},
        "The 6, 9 and 12 mark questions are levels-marked: the examiner places the whole answer in a level, then picks "
        "the mark within it. The 9 and 12 mark questions cannot reach the top level without a justified judgement that "
        "follows from the analysis."}},
      {"econ",
       {"Cambridge IGCSE Economics (0987)",
        {{"KU", "Knowledge and understanding",
          "Shows accurate knowledge of economic terms, concepts and theories, with precise definitions where they "
          "help."},
         {"APP", "Application",
          "Works from the data, diagram or context given, with relevant examples, instead of a general answer that "
          "would fit any question."},
         {"AN", "Analysis",
          "Develops each point in linked logical steps, explaining how one economic change leads to another, using "
          "diagrams where they help."},
         {"EV", "Evaluation",
          "Weighs both sides, says what the outcome depends on and reaches a justified conclusion that answers the "
          "question."}},
        "Long \"discuss\" questions need two-sided analysis and a justified conclusion; one-sided answers are capped. "
        "Short \"explain\" questions reward developed points over a list of undeveloped ones."}},
      {"englang",
       {"AQA GCSE English Language (8700)",
        {{"AO1", "Finding and synthesising",
          "Identifies and interprets explicit and implicit information and ideas, and selects and synthesises evidence "
          "from different texts."},
         {"AO2", "Language and structure",
          "Explains, comments on and analyses how writers use language and structure to achieve effects and influence "
          "readers, using subject terms accurately."},
         {"AO3", "Comparing perspectives",
          "Compares the writers' ideas and perspectives, and how they are conveyed, across two or more texts."},
         {"AO4", "Evaluating",
          "Evaluates texts critically and supports the judgement with apt textual references."},
         {"AO5", "Content and organisation",
          "Communicates clearly, effectively and imaginatively, matching tone, style and register to the form, purpose "
          "and audience, with structured, linked paragraphs."},
         {"AO6", "Technical accuracy",
          "Uses a range of vocabulary and sentence structures for clarity and effect, with accurate spelling and "
          "punctuation."}},
        "Reading answers are placed in one of four levels: simple and limited, some and attempted, clear and relevant, "
        "then perceptive and detailed. The writing tasks are marked out of 40: 24 marks for content and organisation "
        "(AO5) and 16 for technical accuracy (AO6). Each question assesses only some of the objectives, so judge "
        "only those it targets."}},
      {"englit",
       {"AQA GCSE English Literature (8702)",
        {{"AO1", "Response and references",
          "Reads, understands and responds to the text with an informed personal response, using well-chosen "
          "references and quotations to support the interpretation."},
         {"AO2", "Language, form and structure",
          "Analyses the language, form and structure the writer uses to create meanings and effects, using relevant "
          "subject terms."},
         {"AO3", "Context",
          "Shows understanding of the relationships between the text and the contexts in which it was written and "
          "has been read."},
         {"AO4", "Accuracy",
          "Uses a range of vocabulary and sentence structures for clarity, purpose and effect, with accurate spelling "
          "and punctuation."}},
        "There are six levels: level 1 simple, level 2 supported, level 3 clear, level 4 thoughtful, level 5 "
        "convincing and level 6 convincing and critical. The set play and the modern text are marked out of 30 plus "
        "4 for AO4; the nineteenth-century novel and the poetry comparison out of 30; the unseen poetry out of 24 "
        "plus 8 for the comparison. Judge the whole answer against the level descriptors."}},
  }};
  return table;
}

}  // namespace

const CoachBoard* find_board(std::string_view subject_id) {
  for (const auto& [id, board] : boards())
    if (id == subject_id) return &board;
  return nullptr;
}

}  // namespace orvane
