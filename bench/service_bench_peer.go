// The peer of bench/service_bench.sh: a minimal Go net/http server doing what
// the program's local service does for the two measured requests — the version
// reply, and an upload that fetches the speller access key, stores the file in
// its work folder (temporary file + rename), reads it back and replies the count.
package main

import (
	"encoding/json"
	"flag"
	"io"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strings"
)

func main() {
	addr := flag.String("addr", "127.0.0.1:0", "listen address")
	work := flag.String("work", "", "work folder")
	keyURL := flag.String("key-url", "", "access-key page")
	flag.Parse()

	mux := http.NewServeMux()
	mux.HandleFunc("/getVer", func(w http.ResponseWriter, r *http.Request) {
		b, _ := json.Marshal(map[string]string{"ver": "0.0.0.2"})
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		w.Write(b)
	})
	mux.HandleFunc("/uploadXML", func(w http.ResponseWriter, r *http.Request) {
		// A new client per key, no connection reuse, as the program's speller client does.
		client := &http.Client{Transport: &http.Transport{DisableKeepAlives: true}}
		resp, err := client.Get(*keyURL)
		if err != nil {
			return
		}
		page, _ := io.ReadAll(resp.Body)
		resp.Body.Close()
		if !strings.Contains(string(page), "passportKey=") {
			return
		}
		count := "0"
		f, h, err := r.FormFile("uploadFile")
		if err == nil {
			data, _ := io.ReadAll(f)
			f.Close()
			name := filepath.Base(h.Filename)
			path := filepath.Join(*work, name)
			os.Remove(path)
			os.Remove(path + ".tmp")
			tmp, err := os.CreateTemp(*work, "."+name+".part-")
			if err == nil {
				tmp.Write(data)
				tmp.Sync()
				tmp.Close()
				os.Rename(tmp.Name(), path)
				os.ReadFile(path)
			}
		}
		b, _ := json.Marshal(map[string]string{"TXTCNT": count})
		w.Write(b)
	})
	srv := &http.Server{Addr: *addr, Handler: mux}
	ln, err := net.Listen("tcp", *addr)
	if err != nil {
		panic(err)
	}
	os.Stdout.WriteString(ln.Addr().String() + "\n")
	srv.Serve(ln)
}

