#!/usr/bin/env bash
# A sweep split into shards and run as a cluster would run it, then merged:
# with GNU parallel, and as a real Slurm array job on a one-node Slurm
# started here (munge, slurmctld and slurmd as root, their files in a
# temporary folder, stopped by their process ids at the end). Either merged
# table must be the unsharded table, byte for byte.
#   cluster_test.sh PATH_TO_PKHSIM_CLI
set -euo pipefail

cli=$(realpath "$1")
# The daemons live in the system directories, which an ordinary user's PATH
# (Debian's /usr/bin:/bin) leaves out; the PATH given is searched first.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin
for tool in parallel munged mungekey slurmctld slurmd sbatch sinfo python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (./dev.sh test installs it)"; exit 1; }
done
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

grid=(--gamma 0.01:0.1:4 --beta_e 0.01,0.02 --model PKH,PKH+ --subjects 5 --seed 7)
shards=3
cd "$work"
"$cli" sweep "${grid[@]}" --out whole.csv --quiet

failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# GNU parallel: one job per shard.
mkdir parallel
parallel --will-cite "$cli" sweep "${grid[@]}" --shard {}/$shards \
  --out parallel/shard-{}.csv --threads 2 --quiet ::: $(seq $shards)
"$cli" sweep-merge parallel/shard-*.csv --out parallel/merged.csv --quiet
check "GNU parallel's merged shards are the unsharded table" cmp parallel/merged.csv whole.csv

# A one-node Slurm on free local ports.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mkdir -p munge state spool log slurm
chmod 700 munge
mungekey --create --keyfile="$work/munge/munge.key"
munged --force --foreground --socket="$work/munge/socket" \
  --key-file="$work/munge/munge.key" --log-file="$work/log/munged.log" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
  >"$work/log/munged.out" 2>&1 &
pids+=($!)
host=$(hostname -s)
cat >"$work/slurm.conf" <<CONF
ClusterName=pkhsimtest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
timeout 10 bash -c "until [ -S '$work/munge/socket' ]; do sleep 0.1; done"
slurmctld -D -i >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$host" >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
if ! timeout 60 bash -c 'until sinfo -h -o %T 2>/dev/null | grep -qx idle; do sleep 0.2; done'; then
  echo "FAILED: the one-node Slurm did not come up"
  tail -n 20 "$work"/log/*
  exit 1
fi

# The array job of the README, one task per shard.
cat >slurm/sweep.sbatch <<JOB
#!/bin/bash
#SBATCH --job-name=pkhsim-sweep
#SBATCH --array=1-$shards
#SBATCH --cpus-per-task=2
#SBATCH --output=slurm/task-%a.out
"$cli" sweep ${grid[*]} --shard "\$SLURM_ARRAY_TASK_ID/$shards" \\
  --out "slurm/shard-\$SLURM_ARRAY_TASK_ID.csv" --threads "\$SLURM_CPUS_PER_TASK" --quiet
JOB
timeout 120 sbatch --wait --chdir="$work" slurm/sweep.sbatch
"$cli" sweep-merge slurm/shard-*.csv --out slurm/merged.csv --quiet
check "the Slurm array job ran a task per shard" test "$(ls slurm/shard-*.csv | wc -l)" -eq $shards
check "the Slurm array job's merged shards are the unsharded table" cmp slurm/merged.csv whole.csv

if ((failures)); then
  cat slurm/task-*.out "$work"/log/* 2>/dev/null | tail -n 40
  exit 1
fi
