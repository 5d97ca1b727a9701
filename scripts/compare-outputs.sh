#!/usr/bin/env bash
# Compares every output of every program between two builds: runs the programs of
# REF_BIN_DIR and of NEW_BIN_DIR on the same inputs and diffs everything they write
# (reports, catalogue records, documents, solutions CSV, QuakeML, event text, SVG,
# StationXML, imported cards, console, standard error and exit status).
#
#   bash scripts/compare-outputs.sh REF_BIN_DIR NEW_BIN_DIR
#
# Inputs: the bundled example, the catalogue-only example, the Calaveras data and the
# interchange files (when ../shared is there), synthetic sets of both station layouts
# and the small files of tests/data. Each build runs in the same scratch directory in
# turn, so names and paths in the messages are the same for both. Exit status 0 only
# when every output is identical; the differences are listed otherwise. The exports
# take their creation time from SOURCE_DATE_EPOCH, set here. KEEP=1 keeps
# the scratch directory and names it.
set -uo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 REF_BIN_DIR NEW_BIN_DIR" >&2
  exit 2
fi
top="$(cd "$(dirname "$0")/.." && pwd)"
ref="$(cd "$1" && pwd)" || exit 2
new="$(cd "$2" && pwd)" || exit 2
for p in locate catalog synth catalog-export cards-import; do
  for d in "$ref" "$new"; do
    [ -x "$d/$p" ] || { echo "$0: $d/$p is missing" >&2; exit 2; }
  done
done
shared="$top/../shared/data"
# the creation time the exports write into their documents, the same for both builds
export SOURCE_DATE_EPOCH=1767225600
work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
  echo "scratch directory: $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# run NAME PROGRAM ARGS...: runs a program of the build under test in the current
# directory, keeping its standard output, standard error and exit status under NAME.
# Standard input comes from the caller's redirection (or /dev/null).
run() {
  local name=$1 prog=$2
  shift 2
  "$bin/$prog" "$@" > "$name.out" 2> "$name.err"
  echo $? > "$name.status"
}

# the bundled example: the dialogue of locate and catalog, the second solution, every export
case_example() {
  mkdir example && cd example || return
  cp "$top"/examples/network/* .
  run locate locate < locate-answers.txt
  run catalog catalog < catalog-answers.txt
  run catalog-utf8 catalog --document-encoding utf8 --settings "$top/examples/catalog-settings.txt" \
    catalog.dat catalog-utf8.txt 20210101 20221231 "Example" 02 < /dev/null
  mkdir solutions && cp ./*.dat locate-answers.txt solutions/
  ( cd solutions && run locate locate --solutions solutions.csv < locate-answers.txt )
  ( cd solutions && run locate-sigmas locate --solutions sigmas.csv --pick-sigmas 0.03,0.06,0.12,0.24 \
      report-sigmas.txt data.dat stations.dat model.dat catalog-sigmas.dat < /dev/null )
  run export catalog-export --stations stations.dat --quakeml events.xml --text events.txt \
    --map map.svg --coast coast.geojson --stationxml stations.xml catalog.dat < /dev/null
  run export-window catalog-export --stations stations.dat --layout B --begin 20210301 --end 20210630 \
    --network NC --agency QL --classes 0.02,0.05,0.1,0.2 --quakeml window.xml --text window.txt catalog.dat < /dev/null
  run export-stdout catalog-export --stations stations.dat catalog.dat < /dev/null
  run export-solutions catalog-export --stations stations.dat --solutions solutions/solutions.csv \
    --quakeml events-solutions.xml --qc catalog.dat < /dev/null
  # the export read back by the import
  run import-stations cards-import stations -o imported-stations.dat stations.xml < /dev/null
  run import-stations-a cards-import stations --layout A -o imported-stations-a.dat stations.xml < /dev/null
  run import-phases cards-import phases --header data.dat --stations stations.dat -o imported-data.dat events.xml < /dev/null
  run import-phases-plain cards-import phases -o imported-plain.dat events-solutions.xml < /dev/null
  run relocate locate relocated-report.txt imported-data.dat imported-stations.dat model.dat relocated.dat < /dev/null
  cd ..
}

case_catalog_only() {
  mkdir catalog-only && cd catalog-only || return
  cp "$top"/examples/catalog-only/* .
  run catalog catalog < catalog-answers.txt
  cd ..
}

case_calaveras() {
  [ -d "$shared/real-calaveras" ] || return 0
  mkdir calaveras && cd calaveras || return
  cp "$shared"/real-calaveras/{answers,stations.dat,model.dat,phases.dat} .
  run locate locate --solutions solutions.csv < answers
  run catalog catalog catalog.dat document.txt 19840101 19971231 "Calaveras" 03 < /dev/null
  run export catalog-export --stations stations.dat --network NC --quakeml events.xml --text events.txt \
    --map map.svg --stationxml stations.xml --solutions solutions.csv catalog.dat < /dev/null
  run qc catalog-export --stations stations.dat --solutions solutions.csv --qc catalog.dat < /dev/null
  run import-stations cards-import stations -o imported-stations.dat stations.xml < /dev/null
  run import-phases cards-import phases --header phases.dat --stations stations.dat -o imported-phases.dat events.xml < /dev/null
  cd ..
}

case_interchange() {
  [ -d "$shared/interchange" ] || return 0
  mkdir interchange && cd interchange || return
  cp -r "$shared"/interchange/* .
  cp "$top/examples/network/data.dat" header.dat
  local f b
  for f in ffbx.stationxml polynomial_response.xml hydrophone_response_PA.xml fdsnstation_response.xml \
           fdsn-station-test.xml irisws_IU_BHx_noresponse.xml derived/*.xml; do
    b=$(basename "$f")
    run "st-$b" cards-import stations -o "st-$b.dat" "$f" < /dev/null
    run "st-a-$b" cards-import stations --layout A -o "st-a-$b.dat" "$f" < /dev/null
  done
  run st-at cards-import stations --at 2000-01-01 -o st-at.dat fdsnstation_response.xml < /dev/null
  run st-all cards-import stations --aliases aliases.txt -o st-all.dat ffbx.stationxml \
    polynomial_response.xml hydrophone_response_PA.xml fdsn-station-test.xml irisws_IU_BHx_noresponse.xml < /dev/null
  cp aliases.txt aliases-after-stations.txt 2> /dev/null
  run st-max cards-import stations --max-stations 10 -o st-max.dat irisws_IU_BHx_noresponse.xml < /dev/null
  for f in 20210101-022708__25883871__INGV-EVENT.qml westaus_events.xml usgs.xml nlloc.qml \
           ipe202409sel_ims.xml 19670130012028.xml 2018-11-30-mww70-southern-alaska_ALL_EVENTS.obs synth.obs; do
    run "ph-$f" cards-import phases -o "ph-$f.dat" "$f" < /dev/null
    run "ph-h-$f" cards-import phases --header header.dat --no-s --manual-only --default-code 3 \
      --classes 0.1,0.2,0.5,1 -o "ph-h-$f.dat" "$f" < /dev/null
  done
  run ph-aliases cards-import phases --aliases aliases.txt --stations st-all.dat -o ph-aliases.dat \
    20210101-022708__25883871__INGV-EVENT.qml westaus_events.xml < /dev/null
  run st-ingv cards-import stations -o st-ingv.dat derived/ingv-25883871-stations-from-arrivals.xml < /dev/null
  run st-ingv-a cards-import stations --layout A -o st-ingv-a.dat derived/ingv-25883871-stations-from-arrivals.xml < /dev/null
  run ph-ingv cards-import phases --stations st-ingv.dat -o ph-ingv.dat 20210101-022708__25883871__INGV-EVENT.qml < /dev/null
  run ph-ingv-a cards-import phases --stations st-ingv-a.dat -o ph-ingv-a.dat 20210101-022708__25883871__INGV-EVENT.qml < /dev/null
  run locate-ingv locate --solutions ingv.csv ingv-report.txt ph-ingv.dat st-ingv.dat \
    "$top/examples/network/model.dat" ingv.dat < /dev/null
  run locate-ingv-a locate ingv-a-report.txt ph-ingv-a.dat st-ingv-a.dat \
    "$top/examples/network/model.dat" ingv-a.dat < /dev/null
  run export-ingv catalog-export --stations st-ingv.dat --network CH --quakeml ingv.xml --text ingv.txt \
    --map ingv.svg --stationxml ingv-stations.xml --solutions ingv.csv ingv.dat < /dev/null
  run export-ingv-a catalog-export --stations st-ingv-a.dat --quakeml ingv-a.xml ingv-a.dat < /dev/null
  # the run parameters, trial origins and metadata of the import, given back by the export
  run st-meta cards-import stations --aliases meta-aliases.txt --metadata st-meta.csv -o st-meta.dat \
    derived/ingv-25883871-stations-from-arrivals.xml < /dev/null
  run ph-run cards-import phases --aliases meta-aliases.txt --stations st-meta.dat --ztr 7.5 --xnear 40 \
    --xfar 150.25 --pos 1.75 --start 46.8,10.1 --trial-origins --metadata ph-meta.csv -o ph-run.dat \
    20210101-022708__25883871__INGV-EVENT.qml < /dev/null
  run ph-trial cards-import phases --trial-origins --no-s -o ph-trial.dat westaus_events.xml usgs.xml nlloc.qml \
    ipe202409sel_ims.xml < /dev/null
  run locate-run locate --solutions run.csv run-report.txt ph-run.dat st-meta.dat "$top/examples/network/model.dat" \
    run.dat < /dev/null
  run export-meta catalog-export --stations st-meta.dat --metadata ph-meta.csv --aliases meta-aliases.txt \
    --station-metadata st-meta.csv --solutions run.csv --model "$top/examples/network/model.dat" \
    --report run-report.txt --quakeml meta.xml --text meta.txt --stationxml meta-stations.xml \
    --map meta.svg --region 45,48,8,12 run.dat < /dev/null
  # files of the wrong kind: the messages that name the kind
  run wrong-st-qml cards-import stations -o wrong1.dat usgs.xml < /dev/null
  run wrong-st-isf cards-import stations -o wrong2.dat 19670130012028.isf < /dev/null
  run wrong-ph-sxml cards-import phases -o wrong3.dat ffbx.stationxml < /dev/null
  run wrong-ph-isf cards-import phases -o wrong4.dat 19670130012028.isf < /dev/null
  run wrong-ph-coords cards-import phases -o wrong5.dat station_coordinates.txt < /dev/null
  run wrong-export-stations catalog-export --stations ffbx.stationxml "$top/tests/data/export/catalogue.dat" < /dev/null
  run wrong-export-catalogue catalog-export --stations st-ingv.dat usgs.xml < /dev/null
  run wrong-locate-stations locate r.txt ph-ingv.dat ffbx.stationxml "$top/examples/network/model.dat" c.dat < /dev/null
  run wrong-locate-data locate r2.txt nlloc.qml st-ingv.dat "$top/examples/network/model.dat" c2.dat < /dev/null
  run wrong-catalog catalog usgs.xml doc.txt 20000101 20301231 T 01 < /dev/null
  cd ..
}

# synthetic sets of both layouts, located with the second solution, compiled, exported
case_synth() {
  mkdir synth && cd synth || return
  local layout seed
  for layout in A B; do
    for seed in 1 5; do
      local d="$layout$seed"
      run "synth-$d" synth --seed "$seed" --events 12 --stations $((20 + seed * 3)) --layout "$layout" \
        --noise 0.05 --gross 0.05 --ipun 2 --iprn 1 --instruction 10 --out "$d" < /dev/null
      ( cd "$d" && run locate locate --solutions solutions.csv < answers.txt \
          && run catalog catalog catalog.dat catalog.txt 19000101 20991231 "Synth $d" 04 < /dev/null \
          && run export catalog-export --stations stations.dat --quakeml events.xml --text events.txt \
               --map map.svg --stationxml stations.xml --solutions solutions.csv --qc catalog.dat < /dev/null \
          && run export-layout catalog-export --stations stations.dat --layout "$layout" --text events-layout.txt catalog.dat < /dev/null \
          && run import-stations cards-import stations --layout "$layout" -o imported-stations.dat stations.xml < /dev/null \
          && run import-phases cards-import phases --header data.dat --stations stations.dat -o imported-data.dat events.xml < /dev/null )
    done
  done
  run synth-default synth --out default < /dev/null
  run synth-stdout synth --seed 3 --events 3 --layout A --out - < /dev/null
  run synth-ipun synth --seed 4 --events 4 --ipun 1 --iprn 0 --out ipun1 < /dev/null
  ( cd ipun1 && run locate locate < answers.txt )
  cd ..
}

# the small files of the tests: defective and odd inputs, messages and statuses
case_test_files() {
  mkdir test-files && cd test-files || return
  cp -r "$top"/tests/data/* .
  local f
  for f in catalog/*.dat; do
    run "catalog-$(basename "$f")" catalog "$f" "$(basename "$f").txt" 19000101 20991231 "Test" 05 < /dev/null
  done
  run export-a catalog-export --stations export/stations_a.dat --text a.txt --stationxml a.xml export/catalogue.dat < /dev/null
  run export-b catalog-export --stations export/stations_b.dat --quakeml b.xml --stationxml b.xml.st export/catalogue.dat < /dev/null
  run export-damaged catalog-export --stations export/stations_b.dat --text damaged.txt export/damaged.dat < /dev/null
  run export-not catalog-export --stations export/stations_b.dat export/not_catalogue.txt < /dev/null
  run export-st-a catalog-export --stations input/stations_a.sta --stationxml input-a.xml < /dev/null
  run export-st-b catalog-export --stations input/stations_b.sta --stationxml input-b.xml < /dev/null
  run locate-layout-a locate r-a.txt input/layout_a.dat input/stations_a.sta input/three_layer.mod c-a.dat < /dev/null
  run locate-no-test locate r-nt.txt input/no_test_cards.dat input/stations_b.sta input/three_layer.mod c-nt.dat < /dev/null
  run locate-driver locate r-d.txt driver/event1.dat driver/stations.sta driver/model.mod c-d.dat < /dev/null
  for f in summary/*.txt; do
    run "import-st-$(basename "$f")" cards-import stations -o "$(basename "$f").dat" "$f" < /dev/null
  done
  cd ..
}

for side in ref new; do
  if [ $side = ref ]; then bin=$ref; else bin=$new; fi
  rm -rf "$work/run"
  mkdir -p "$work/run"
  ( cd "$work/run" && case_example )
  ( cd "$work/run" && case_catalog_only )
  ( cd "$work/run" && case_calaveras )
  ( cd "$work/run" && case_interchange )
  ( cd "$work/run" && case_synth )
  ( cd "$work/run" && case_test_files )
  mv "$work/run" "$work/$side"
done

files=$(cd "$work/ref" && find . -type f | wc -l)
if diff -r "$work/ref" "$work/new" > "$work/diff.txt"; then
  echo "compare-outputs: $files files identical"
  exit 0
fi
grep -E '^(diff|Only in|Binary)' "$work/diff.txt" | sed "s|$work/||g"
echo "compare-outputs: outputs differ ($(grep -cE '^(diff|Only in|Binary)' "$work/diff.txt") files of $files)"
[ "${KEEP:-0}" = 1 ] || head -c 4000 "$work/diff.txt"
exit 1
