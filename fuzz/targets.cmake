# The outside readers and what each is built from. The fuzz build compiles,
# with the checkers, every file of each library a reader links: where a
# reader runs a few files of a subsystem that holds much more (the model
# runtimes' kernels, the speech pipeline), it names those files instead,
# and a reader that comes to need another fails to link here until it
# names that too.
macro(tovira_fuzz_sources variable folder)
  set(${variable} ${ARGN})
  list(TRANSFORM ${variable} REPLACE "(.+)" "${PROJECT_SOURCE_DIR}/src/${folder}/\\1.cpp")
endmacro()
tovira_fuzz_sources(summary_sources processing answer_text number_check point_classifiers point_lists
                    point_rewriting_rules point_text_cleaning point_tidying split_words stage_answers
                    summary_assembly summary_follow_up_passes summary_language summary_prompts summary_text_parser)
tovira_fuzz_sources(jinja_sources llm jinja_builtins jinja_chat_template jinja_lexer jinja_parser jinja_renderer
                    jinja_text jinja_value)
tovira_fuzz_sources(tokenizer_sources llm added_vocabulary bpe_model bpe_tokenizer byte_level_alphabet token_decoder
                    token_post_processor tokenizer_component tokenizer_normalizer tokenizer_pattern
                    tokenizer_pre_tokenizer)
tovira_fuzz_sources(program_sources mil program tensor)

tovira_fuzz_target(summary_answer MAX_LEN 32768 SOURCES ${summary_sources} LIBRARIES tovira_records)
tovira_fuzz_target(meeting_json LIBRARIES tovira_records)
tovira_fuzz_target(model_files LIBRARIES tovira_models)
# The journal's format alone, without the dictation library's desktop parts.
tovira_fuzz_target(journal_day SOURCES "${PROJECT_SOURCE_DIR}/src/dictation/dictation.cpp" LIBRARIES tovira_records)
tovira_fuzz_target(tokenizer_json MAX_LEN 65536 SOURCES ${tokenizer_sources} ${jinja_sources}
                   LIBRARIES tovira_platform)
tovira_fuzz_target(chat_template SOURCES ${jinja_sources} LIBRARIES tovira_base)
tovira_fuzz_target(speech_program MAX_LEN 65536 SOURCES ${program_sources} LIBRARIES tovira_base)
