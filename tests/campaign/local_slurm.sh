#!/usr/bin/env bash
# A single-node Slurm on this machine for the cluster-mode test: munged,
# slurmctld and slurmd in the foreground, all state in one private folder,
# a generated slurm.conf naming this host at 127.0.0.1, no cgroups.
#
#   local_slurm.sh start DIR   starts the daemons, waits until the node is
#                              idle, prints "export SLURM_CONF=..." on success
#   local_slurm.sh stop DIR    stops the daemons started in DIR
#
# Needs root (munged and slurmd run as root here). Exit status 0 when the
# cluster answers, 1 otherwise with the reason on standard error.
set -u

cmd=${1:-}
dir=${2:-}
if [[ -z "$cmd" || -z "$dir" ]]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

stop_all() {
    for name in slurmd slurmctld munged; do
        if [[ -f "$dir/$name.pid" ]]; then
            pid=$(cat "$dir/$name.pid")
            kill "$pid" 2>/dev/null
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            kill -9 "$pid" 2>/dev/null
            rm -f "$dir/$name.pid"
        fi
    done
}

if [[ "$cmd" == stop ]]; then
    stop_all
    exit 0
fi
[[ "$cmd" == start ]] || { echo "unknown command $cmd" >&2; exit 2; }

for prog in munged slurmctld slurmd sbatch squeue sinfo; do
    if ! command -v "$prog" >/dev/null; then
        echo "slurm: $prog is not installed (Debian: slurm-wlm munge)" >&2
        exit 1
    fi
done
if [[ $(id -u) -ne 0 ]]; then
    echo "slurm: the single-node cluster needs root" >&2
    exit 1
fi

mkdir -p "$dir"/{state,spool,log,munge}
chmod 700 "$dir/munge"
dir=$(cd "$dir" && pwd)
host=$(hostname -s)
cpus=$(nproc)
mem_mb=$(awk '/MemTotal/ {print int($2 / 1024 / 2)}' /proc/meminfo)

# Ports: a pair from the process id, so two clusters on one machine differ.
base=$(( 20000 + ($$ % 2000) * 4 ))

dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$dir/munge/munge.key"

cat > "$dir/slurm.conf" <<CONF
ClusterName=campaigntest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$base
SlurmdPort=$((base + 1))
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.sock
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pidfile
SlurmdPidFile=$dir/slurmd.pidfile
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
ReturnToService=2
MpiDefault=none
MinJobAge=30
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem_mb State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$dir/slurm.conf"

munged -F -f --socket="$dir/munge/munge.sock" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" >"$dir/log/munged.out" 2>&1 &
echo $! > "$dir/munged.pid"
for _ in $(seq 50); do [[ -S "$dir/munge/munge.sock" ]] && break; sleep 0.1; done
if [[ ! -S "$dir/munge/munge.sock" ]]; then
    echo "slurm: munged did not start:" >&2
    tail -5 "$dir/log/munged.log" "$dir/log/munged.out" >&2 2>/dev/null
    stop_all
    exit 1
fi

slurmctld -D -i -f "$dir/slurm.conf" >"$dir/log/slurmctld.out" 2>&1 &
echo $! > "$dir/slurmctld.pid"
sleep 1
slurmd -D -N "$host" -f "$dir/slurm.conf" >"$dir/log/slurmd.out" 2>&1 &
echo $! > "$dir/slurmd.pid"

for _ in $(seq 100); do
    state=$(sinfo -h -N -o %t 2>/dev/null | head -1)
    [[ "$state" == idle ]] && break
    sleep 0.3
done
if [[ "$state" != idle ]]; then
    echo "slurm: the node did not become idle (state '${state:-none}'); last log lines:" >&2
    tail -5 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" "$dir/log/slurmctld.out" "$dir/log/slurmd.out" >&2 2>/dev/null
    stop_all
    exit 1
fi
echo "export SLURM_CONF=$dir/slurm.conf"
