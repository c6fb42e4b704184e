# Runs vesk-sample into a fresh folder and checks what a start of Vesk reads.
# Arguments: -DSAMPLE=<vesk-sample> -DWORK=<scratch folder>
cmake_minimum_required(VERSION 3.25)

function(fail msg)
  message(FATAL_ERROR "sample check: ${msg}")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(dir "${WORK}/app")

# Bad arguments are refused with a message and a non-zero exit.
foreach(bad "--taxa;0" "--taxa;x" "--taxa" "--sources;10" "--frobnicate" "NONE")
  if(bad STREQUAL "NONE")
    execute_process(COMMAND "${SAMPLE}" RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  else()
    execute_process(COMMAND "${SAMPLE}" "${dir}" ${bad} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  endif()
  if(rc EQUAL 0 OR NOT err MATCHES "vesk-sample: ")
    fail("arguments '${bad}' were not refused (exit ${rc}: ${err})")
  endif()
endforeach()
if(EXISTS "${dir}")
  fail("a refused run left ${dir} behind")
endif()

execute_process(COMMAND "${SAMPLE}" "${dir}" --taxa 3 --sources 2 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("vesk-sample failed (${rc}): ${err}")
endif()

# A second run into the same, now filled folder must not touch it.
execute_process(COMMAND "${SAMPLE}" "${dir}" --taxa 3 RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0 OR NOT err MATCHES "not empty")
  fail("a filled folder was not refused (${rc}): ${err}")
endif()

foreach(f
    Vesk.ini insignia.dat Users/current_user.dat Users/default.ini
    Images/splash_500x400.png Images/vesk_logo.png Images/TypeIcon40x30_none.png Images/TypeIcon16_foto.png
    Images/Search_18U.png Images/Info_18U.png Images/Info_18R.png Images/Info_18D.png Images/Info_18I.png Images/Info_22.png Images/PTemplate_ThumbsD.png Images/ShadowSelectedRB_5x5.png Images/BrowserToolBarTileActive.png
    Templates/SearchResults_Template.htm Templates/Notes_Template01.htm Templates/MetadataInspector_en.xml
    Templates/AssetMetadata_Template.xmp
    Templates/MetadataInspector_de.xml Templates/MetadataInspector_sc.xml
    Lists/Taxa_en.xml Lists/Taxa_de.xml Lists/Taxa_sc.xml Lists/Highlights.xml
    TextRefs/References.xml TextRefs/Glossary.xml TextRefs/Cases.xml idx/stoplist.dat Help/index.htm Help/credits.htm
    Content/Source1/fdr/RangeMap.png)
  if(NOT EXISTS "${dir}/${f}")
    fail("missing ${f}")
  endif()
endforeach()
foreach(d Cache UserData/Data UserData/Lists UserData/Snapshots Content/User)
  if(NOT IS_DIRECTORY "${dir}/${d}")
    fail("missing folder ${d}")
  endif()
endforeach()

# Vesk.ini: the sections a start reads, two data sources as maps, the debug log off.
file(READ "${dir}/Vesk.ini" ini)
foreach(s Product Settings Application DataSources UserPaths Help ThumbnailBufferCache Thumbnails Navigators Navigator
          NavigatorFilters NavigatorSourceFilters NamingLanguages Presenter PresenterTemplates Viewer HTMLViewer
          ImageViewer MovieViewer AnnotationTypes Metadata MetadataInspector Production Search Indexing FullTextIndexes
          SearchResultsOrderOptions ImportWizard AssetTypes)
  if(NOT ini MATCHES "\n\\[${s}\\]\n")
    fail("Vesk.ini has no section [${s}]")
  endif()
endforeach()
foreach(line "DebugLog=0" "1=<map CaptionBkgndColor=" "id=\"src1\"" "2=<map " "id=\"user\"" "path=\"Content/Source1\""
             "BuildNoForSettings=65")
  string(FIND "${ini}" "${line}" at)
  if(at EQUAL -1)
    fail("Vesk.ini lacks '${line}'")
  endif()
endforeach()
if(ini MATCHES "\n3=<map [^\n]*path=")
  fail("Vesk.ini has a third data source")
endif()
file(READ "${dir}/Users/current_user.dat" cu)
if(NOT cu MATCHES "\\[Users\\]\nCurrentUser=default")
  fail("current_user.dat does not name the user default")
endif()

# Taxa: same relative folder in both sources, six-character codes, every kind of asset.
file(GLOB_RECURSE taxa LIST_DIRECTORIES false RELATIVE "${dir}/Content/Source1" "${dir}/Content/Source1/Taxa/*.xmp")
set(found "")
foreach(f ${taxa})
  get_filename_component(name "${f}" NAME_WE)
  get_filename_component(folder "${f}" DIRECTORY)
  get_filename_component(code "${folder}" NAME)
  if(name STREQUAL code)
    list(APPEND found "${folder}")
  endif()
endforeach()
list(LENGTH found n)
if(n LESS 2)
  fail("expected taxon metadata for the taxa, found ${n}")
endif()
list(GET found 0 first)
get_filename_component(code "${first}" NAME)
string(LENGTH "${code}" len)
if(NOT len EQUAL 6)
  fail("taxon code '${code}' is not six characters")
endif()
foreach(suffix _P01.jpg _P02.png _P03.gif _A01.wav _A02.mp3 _S01.mov _C01.mov _V01.mp4 _T01.htm _P01.xmp _P02.xml _Tour.lxt)
  if(NOT EXISTS "${dir}/Content/Source1/${first}/${code}${suffix}")
    fail("taxon ${code} lacks ${code}${suffix}")
  endif()
endforeach()
file(READ "${dir}/Content/Source1/${first}/${code}_T01.htm" page)
foreach(needle "<?xpacket begin=" "<?xpacket end=" "vesk://asset/" "vesk://refn/" "vesk://glos/" "https://")
  string(FIND "${page}" "${needle}" at)
  if(at EQUAL -1)
    fail("text page lacks ${needle}")
  endif()
endforeach()
string(FIND "${page}" "<?xpacket end=" packet)
string(FIND "${page}" "</head>" head)
if(head EQUAL -1 OR packet GREATER head)
  fail("the text page's packet is not in its head")
endif()
file(GLOB_RECURSE later RELATIVE "${dir}/Content/User" "${dir}/Content/User/Taxa/*/*.xmp")
if(later STREQUAL "")
  fail("the second data source overrides nothing")
endif()
file(GLOB_RECURSE skips "${dir}/Content/*.skip")
if(skips STREQUAL "")
  fail("no .skip markers")
endif()
file(READ "${dir}/Lists/Taxa_de.xml" list)
if(NOT list MATCHES "<vesknav version=\"1.0\">" OR NOT list MATCHES "<tlist>")
  fail("Taxa_de.xml is no vesknav list")
endif()

# Pictures whose text entries and embedded thumbnail are their only metadata: every third taxon.
file(GLOB_RECURSE extras LIST_DIRECTORIES false "${dir}/Content/Source1/Taxa/*_P04.jpg" "${dir}/Content/Source1/Taxa/*_P05.png")
list(LENGTH extras extraCount)
if(extraCount LESS 2)
  fail("expected pictures with text entries (_P04.jpg, _P05.png), found ${extraCount}")
endif()
foreach(f ${extras})
  file(READ "${f}" head LIMIT 16 HEX)
  if(f MATCHES "jpg$" AND NOT head MATCHES "^ffd8ffe1")
    fail("${f} does not start with its EXIF block")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "sample check passed (${n} taxa)")
